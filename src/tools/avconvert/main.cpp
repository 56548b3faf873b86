// kelvarro-avconvert --source FILE --preset NAME --output FILE [--disableMetadataFilter]
//
// Converts FILE into an MP4 at the output path by replacing itself with ffmpeg, so a signal sent
// to this process reaches the encoder. Exit status 0 means the output is complete; otherwise the
// reason is on standard error. An existing output file is never overwritten.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

struct Preset {
    std::string_view name;
    std::vector<std::string> encoderArguments;
};

const Preset presets[] = {
    {"PresetHEVCHighestQuality",
     {"-c:v", "libx265", "-preset", "slow", "-crf", "18", "-pix_fmt", "yuv420p", "-tag:v", "hvc1", "-x265-params",
      "log-level=error", "-c:a", "aac", "-b:a", "256k"}},
};

struct Options {
    std::string source;
    std::string preset;
    std::string output;
    bool keepMetadata = false;
};

constexpr const char* usage =
    "usage: kelvarro-avconvert --source FILE --preset NAME --output FILE [--disableMetadataFilter]\n";

bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        std::string* value = nullptr;
        if (argument == "--source")
            value = &options.source;
        else if (argument == "--preset")
            value = &options.preset;
        else if (argument == "--output")
            value = &options.output;
        else if (argument == "--disableMetadataFilter") {
            options.keepMetadata = true;
            continue;
        } else {
            std::fprintf(stderr, "Unknown option: %s\n%s", argv[i], usage);
            return false;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "Missing value for %s\n%s", argv[i], usage);
            return false;
        }
        *value = argv[++i];
    }
    if (options.source.empty() || options.preset.empty() || options.output.empty()) {
        std::fputs(usage, stderr);
        return false;
    }
    return true;
}

const Preset* findPreset(std::string_view name)
{
    for (const Preset& preset : presets) {
        if (preset.name == name)
            return &preset;
    }
    return nullptr;
}

// ffmpeg reads "name:rest" as a protocol; an absolute path cannot look like one, a relative one
// gets the explicit "file:" protocol.
std::string fileArgument(const std::string& path)
{
    return path.front() == '/' ? path : "file:" + path;
}

std::vector<std::string> ffmpegCommand(const Options& options, const Preset& preset)
{
    std::vector<std::string> command = {"ffmpeg",   "-nostdin",  "-hide_banner",
                                        "-nostats", "-loglevel", "error",
                                        "-n",       "-i",        fileArgument(options.source),
                                        "-map",     "0:v:0",     "-map",
                                        "0:a?"};
    command.insert(command.end(), preset.encoderArguments.begin(), preset.encoderArguments.end());
    // Without the flag, metadata such as the recording place stays out of the copy.
    const std::vector<std::string> tail = {
        "-map_metadata", options.keepMetadata ? "0" : "-1", "-movflags", "+faststart", "-f",
        "mp4",           fileArgument(options.output)};
    command.insert(command.end(), tail.begin(), tail.end());
    return command;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options))
        return 2;
    const Preset* preset = findPreset(options.preset);
    if (!preset) {
        std::fprintf(stderr, "Unknown preset: %s\n", options.preset.c_str());
        return 1;
    }

    std::vector<std::string> command = ffmpegCommand(options, *preset);
    std::vector<char*> arguments;
    for (std::string& argument : command)
        arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    ::execvp(arguments[0], arguments.data());
    std::fprintf(stderr, "Could not start ffmpeg: %s\n", std::strerror(errno));
    return 127;
}
