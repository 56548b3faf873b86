/*
 * Tests a Flickr upload as it goes over the wire and how the provider's reply becomes a result or
 * an error. The fixture signs a client in against the fake and sends a file from a temporary
 * archive folder; a wrapping HTTP client records the body on its way out. UUIDs come from a
 * counter and the time from the fixture's clock, so the whole body can be compared byte for byte.
 * The counter runs on through the sign-in, so the numbers expected in an upload depend on how many
 * UUIDs the sign-in took before it. The reply tests queue one answer and compare what the client
 * makes of it.
 */
#include "CloudFixture.h"

#include "platform/FileSystemError.h"
#include "platform/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kelvarro {
namespace {

using testing::FakeProviders;
using testing::FakeReply;
using testing::FakeRequest;

// Puts the streamed body together while the request is sent: the exact bytes that go out, and
// the files they are read from.
class InspectingHttpClient final : public HttpClient {
public:
    // Only requests with a streamed body are recorded. The token requests of the sign-in pass
    // through unrecorded, which is why the first entry of bodies is the first upload.
    HttpResponse send(const HttpRequest& request) override
    {
        if (request.streamedBody.isEmpty())
            return HttpClient::send(request);
        QByteArray body;
        QStringList files;
        for (const HttpBodyPart& part : request.streamedBody) {
            // A part is either bytes in memory or the path of a file; an empty path marks the
            // former.
            if (part.file.isEmpty()) {
                body += part.bytes;
                continue;
            }
            QFile file(part.file);
            // A file that cannot be opened adds no bytes here but is still listed. The error is
            // left to the real send.
            if (file.open(QIODevice::ReadOnly))
                body += file.readAll();
            files.append(part.file);
        }
        bodies.append(body);
        bodyFiles.append(files);
        return HttpClient::send(request);
    }
    // The two lists grow together: the same index in both belongs to the same request.
    QList<QByteArray> bodies;
    QList<QStringList> bodyFiles;
};

class FlickrUpload : public CloudTest {
protected:
    // The sources go into a subfolder that has to exist before archiveFile can write to it. An
    // assertion here keeps the test from running without it.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(temporary.filePath("archive"))); }

    ServiceClientEnvironment uploadEnvironment()
    {
        // The local variable hides the method of the same name, hence the this->.
        ServiceClientEnvironment environment = this->environment();
        environment.http = &http;
        // The counter is padded with zeros to twelve digits, so the third UUID ends in
        // 000000000003. It belongs to the fixture, so several clients in one test never get the
        // same UUID. The environment points to the fixture's http and counter, and clients must
        // not outlive the fixture.
        environment.makeUuid = [this] {
            return *uuidFromString(QString("00000000-0000-4000-8000-%1").arg(++uuids, 12, 10, QChar('0')));
        };
        return environment;
    }

    // A client authorized against the fake, as after the setup sheet.
    std::unique_ptr<FlickrClient> authorizedFlickr()
    {
        // The sign-in sends requests of its own to the fake. Tests that use this client therefore
        // look at the upload path alone and not at the list of all requests.
        auto flickr = std::make_unique<FlickrClient>(uploadEnvironment(), FlickrHosts::allAt(providers.baseURL()));
        flickr->configureAndAuthorize(FakeProviders::flickrKey, FakeProviders::flickrSecret);
        return flickr;
    }

    // The file is closed on return, so its whole content is on disk before an upload reads it. An
    // existing file of that name is replaced.
    QString archiveFile(const QString& name, const QByteArray& content)
    {
        const QString path = temporary.filePath("archive/" + name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    // An upload of the file as it is now, which counts as its verified original.
    static FlickrUploadResult send(FlickrClient& flickr, const QString& file, const QString& filename)
    {
        return flickr.uploadPrivate(file, filename, verifiedOf(file));
    }

    InspectingHttpClient http;
    int uuids = 0;
};

// One text field of a multipart body: the delimiter line, its header, an empty line, the value and
// the line end that comes before the next delimiter.
QByteArray textPart(const QByteArray& boundary, const QByteArray& name, const QByteArray& value)
{
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

TEST_F(FlickrUpload, BodyIsTheSignedPartsInNameOrderThenTheFile)
{
    const auto flickr = authorizedFlickr(); // uses the UUIDs 1 and 2 for its nonces
    // Bytes that are not UTF-8, line ends and a line that starts like a delimiter: a body handled
    // as text, or split at a loose match, would not bring this through unchanged.
    const QByteArray content = "\xFF\xD8 bytes\r\n--not a boundary\r\n";
    const QString file = archiveFile("IMG_0001.JPG", content);

    const FlickrUploadResult result = send(*flickr, file, "IMG 0001.JPG");
    // The fake checked the signature over the thirteen text parts itself.
    EXPECT_EQ(result, FlickrUploadResult::uploaded(providers.baseURL() + "/photos/12345678@N00/54000000001"));

    const FakeRequest request = providers.requests("/services/upload/").first();
    // The upload takes UUID 3 for its nonce and then UUID 4 for the boundary, after the two of the
    // sign-in.
    const QByteArray boundary = "Kelvarro-00000000-0000-4000-8000-000000000004";
    EXPECT_EQ(request.header("Content-Type"), "multipart/form-data; boundary=" + boundary);
    // The OAuth values travel as form fields, not in a header.
    EXPECT_FALSE(request.header("Authorization"));
    // The thirteen signed text parts, the signature itself and the photo.
    EXPECT_EQ(request.parts.size(), 15);
    EXPECT_EQ(providers.uploadedFiles(), QList<QByteArray>{content});

    ASSERT_EQ(http.bodies.size(), 1);
    const QByteArray body = http.bodies.first();
    // The text searched for is 26 characters long: 22 for name="oauth_signature" and 4 for the two
    // line ends. The value therefore starts right after it and runs to the next line end.
    const qsizetype signatureAt = body.indexOf("name=\"oauth_signature\"\r\n\r\n") + 26;
    const QByteArray signature = body.mid(signatureAt, body.indexOf("\r\n", signatureAt) - signatureAt);
    // The nonce is UUID 3 without its hyphens. The title is the name of the file on disk without
    // its extension, IMG_0001, while the photo part has the name passed in, with its space. The
    // signature is copied from the body, so this comparison proves its place and the fake proves
    // its value.
    const QByteArray expected =
        textPart(boundary, "dedup_check", "1") + textPart(boundary, "hidden", "2") +
        textPart(boundary, "is_family", "0") + textPart(boundary, "is_friend", "0") +
        textPart(boundary, "is_public", "0") + textPart(boundary, "oauth_consumer_key", "fake-flickr-key") +
        textPart(boundary, "oauth_nonce", "00000000000040008000000000000003") +
        textPart(boundary, "oauth_signature", signature) + textPart(boundary, "oauth_signature_method", "HMAC-SHA1") +
        textPart(boundary, "oauth_timestamp", QByteArray::number(clock.now().toSecsSinceEpoch())) +
        textPart(boundary, "oauth_token", "72157-access-1") + textPart(boundary, "oauth_version", "1.0") +
        textPart(boundary, "safety_level", "1") + textPart(boundary, "title", "IMG_0001") + "--" + boundary +
        "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"IMG 0001.JPG\"\r\nContent-Type: "
        "image/jpeg\r\n\r\n" +
        content + "\r\n--" + boundary + "--\r\n";
    EXPECT_EQ(body, expected);
    // An HMAC-SHA1 is 20 bytes, which Base64 turns into 28 characters with padding.
    EXPECT_EQ(signature.size(), 28);
    // The photo is read from the archive itself, never copied into a body file first.
    EXPECT_EQ(http.bodyFiles.first(), QStringList{file});
}

TEST_F(FlickrUpload, ZeroByteFileAndMediaTypes)
{
    const auto flickr = authorizedFlickr();
    send(*flickr, archiveFile("empty.avi", {}), "empty.avi");
    const QByteArray body = http.bodies.value(0);
    // After the empty line that ends the headers, the line end of the closing delimiter follows at
    // once: no content in between, yet a complete part.
    EXPECT_TRUE(body.contains("filename=\"empty.avi\"\r\nContent-Type: video/mp4\r\n\r\n\r\n--Kelvarro-"))
        << body.toStdString();
    EXPECT_EQ(providers.uploadedFiles().first(), QByteArray());

    // The case of the extension does not matter, and extensions without a type of their own, such
    // as 3gp and dng here, get video/mp4. The paths name no real files: only the name is looked
    // at.
    const std::vector<std::pair<const char*, const char*>> cases{
        {"a.JPG", "image/jpeg"},  {"a.jpeg", "image/jpeg"}, {"a.png", "image/png"},   {"a.gif", "image/gif"},
        {"a.tif", "image/tiff"},  {"a.TIFF", "image/tiff"}, {"a.heic", "image/heic"}, {"a.mov", "video/quicktime"},
        {"a.m4v", "video/x-m4v"}, {"a.m2ts", "video/mp4"},  {"a.3gp", "video/mp4"},   {"a.dng", "video/mp4"}};
    for (const auto& [name, type] : cases)
        EXPECT_EQ(FlickrClient::mimeType(QString("/archive/") + name), type) << name;
}

TEST_F(FlickrUpload, PhoneSuppliedFileNameCannotAddHeadersOrParts)
{
    const auto flickr = authorizedFlickr();
    // Would end the quoted name, add a header and start a new part if it went out as it is. Each
    // quote, control character and DEL becomes one underscore: the quote gives a_b, the first line
    // end two underscores and the doubled one four. Colons, slashes and hyphens stay.
    const QString hostile = "a\"b\r\nContent-Type: text/html\r\n\r\n--x\tc\x7F.jpg";
    EXPECT_EQ(send(*flickr, archiveFile("IMG_2.JPG", "jpeg"), hostile).kind, FlickrUploadResult::Kind::uploaded);
    const QByteArray body = http.bodies.value(0);
    const FakeRequest request = providers.requests("/services/upload/").first();
    ASSERT_EQ(request.parts.size(), 15);
    EXPECT_EQ(request.parts.last().filename, "a_b__Content-Type: text/html____--x_c_.jpg");
    EXPECT_EQ(request.parts.last().contentType, "image/jpeg");
    EXPECT_TRUE(
        body.contains("filename=\"a_b__Content-Type: text/html____--x_c_.jpg\"\r\nContent-Type: image/jpeg\r\n"))
        << body.toStdString();
    // The title comes from the file on disk, so the name supplied has no way into it.
    EXPECT_TRUE(body.contains(textPart("Kelvarro-00000000-0000-4000-8000-000000000004", "title", "IMG_2")));
}

// One reply and what the client must make of it: a result, or an error when there is none. The
// photo page in a result holds just the photo id, as the address of the fake is not known when the
// cases are written down.
struct ReplyCase {
    const char* name;
    FakeReply reply;
    std::optional<FlickrUploadResult> result; // none: fails with `error`
    QString error;
};

// Names the case in test output in place of a dump of the struct's bytes.
void PrintTo(const ReplyCase& c, std::ostream* os)
{
    *os << c.name;
}

class FlickrUploadReplies : public FlickrUpload, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(FlickrUploadReplies, DecideTheOutcome)
{
    const auto flickr = authorizedFlickr();
    // Queued after the sign-in and for the upload path only, so it is the upload that gets it.
    providers.enqueueReply("/services/upload/", GetParam().reply);
    const QString file = archiveFile("IMG_3.JPG", "jpeg");
    const QString user = providers.baseURL() + "/photos/12345678@N00/";
    if (GetParam().result) {
        FlickrUploadResult expected = *GetParam().result;
        // Turns the bare id into the full page: 99 becomes the fake's address followed by
        // /photos/12345678@N00/99. A duplicate without an id has no page and stays so.
        if (expected.photoPage)
            expected.photoPage = user + *expected.photoPage;
        EXPECT_EQ(send(*flickr, file, "IMG_3.JPG"), expected);
    } else {
        EXPECT_EQ(messageOf<FlickrError>([&] { send(*flickr, file, "IMG_3.JPG"); }), GetParam().error);
    }
}

const QByteArray kDuplicate =
    R"(<rsp stat="fail"><err code="9" msg="Duplicate photo" duplicate_photo_id="777" /></rsp>)";
// Used with two statuses: with 200 the error is its msg alone, with 500 the body is not
// interpreted and appears whole.
const QByteArray kFailure = R"(<rsp stat="fail"><err code="5" msg="Filetype was not recognised" /></rsp>)";

// The status decides first: 413 has its own message and 500 shows the body. With 200 the XML
// counts: an ok needs a photo id that is not blank, and a failure with code 9 is a duplicate, a
// result and not an error, with or without the id of the photo already there. Other failures give
// their msg, or the whole body if there is none.
INSTANTIATE_TEST_SUITE_P(
    Replies, FlickrUploadReplies,
    ::testing::Values(
        ReplyCase{"photoid",
                  {200, "<rsp stat=\"ok\"><photoid>99</photoid></rsp>", {}},
                  FlickrUploadResult::uploaded("99"),
                  {}},
        ReplyCase{"empty_photoid",
                  {200, "<rsp stat=\"ok\"><photoid></photoid></rsp>", {}},
                  std::nullopt,
                  "Flickr: Flickr did not return a photo id"},
        ReplyCase{"blank_photoid",
                  {200, "<rsp stat=\"ok\"><photoid>\n </photoid></rsp>", {}},
                  std::nullopt,
                  "Flickr: Flickr did not return a photo id"},
        ReplyCase{"duplicate", {200, kDuplicate, {}}, FlickrUploadResult::duplicate(QString("777")), {}},
        ReplyCase{"duplicate_unnamed",
                  {200, R"(<rsp stat="fail"><err code="9" msg="Duplicate" /></rsp>)", {}},
                  FlickrUploadResult::duplicate(std::nullopt),
                  {}},
        ReplyCase{"duplicate_with_empty_id",
                  {200, R"(<rsp stat="fail"><err code="9" msg="Duplicate" duplicate_photo_id="" /></rsp>)", {}},
                  FlickrUploadResult::duplicate(std::nullopt),
                  {}},
        ReplyCase{"error_message", {200, kFailure, {}}, std::nullopt, "Flickr: Filetype was not recognised"},
        ReplyCase{
            "error_without_message", {200, "<rsp stat=\"fail\"/>", {}}, std::nullopt, "Flickr: <rsp stat=\"fail\"/>"},
        ReplyCase{"server_error", {500, kFailure, {}}, std::nullopt, "Flickr: " + QString::fromUtf8(kFailure)},
        ReplyCase{"too_large",
                  {413, "Request Entity Too Large", {}},
                  std::nullopt,
                  "Flickr rejected the upload because the request was too large."}));

TEST_F(FlickrUpload, PhotoPageNamesMeWithoutUserID)
{
    // No user id is in the stored access, so the page address uses "me", which Flickr takes as the
    // signed-in user.
    providers.setFlickrUser(std::nullopt, std::nullopt);
    EXPECT_EQ(send(*authorizedFlickr(), archiveFile("a.jpg", "x"), "a.jpg"),
              FlickrUploadResult::uploaded(providers.baseURL() + "/photos/me/54000000001"));
}

TEST_F(FlickrUpload, AfterARestartTheStoredRecordsAreLoaded)
{
    // The client is destroyed at the end of this statement. What the next one knows can only come
    // from the vault.
    authorizedFlickr();
    FlickrClient restarted(uploadEnvironment(), FlickrHosts::allAt(providers.baseURL()));
    EXPECT_EQ(send(restarted, archiveFile("a.jpg", "x"), "a.jpg").kind, FlickrUploadResult::Kind::uploaded);
}

TEST_F(FlickrUpload, NotAuthorizedSendsNothing)
{
    // Key and secret are there but no access, which is the state after a sign-in that was begun
    // and not finished.
    vault.save(FlickrCredentials{"k", "s"}.encoded(), FlickrClient::credentialsKey);
    FlickrClient flickr(uploadEnvironment(), FlickrHosts::allAt(providers.baseURL()));
    EXPECT_EQ(messageOf<FlickrError>([&] { send(flickr, archiveFile("a.jpg", "x"), "a.jpg"); }),
              "Flickr is not authorized.");
    EXPECT_TRUE(providers.requests().isEmpty());
}

TEST_F(FlickrUpload, UnreadableSourceSendsNothing)
{
    const auto flickr = authorizedFlickr();
    EXPECT_THROW(send(*flickr, temporary.filePath("archive/missing.jpg"), "missing.jpg"), FileSystemError);
    // Limited to the upload path, since the sign-in before it did send requests.
    EXPECT_TRUE(providers.requests("/services/upload/").isEmpty());
}

} // namespace
} // namespace kelvarro
