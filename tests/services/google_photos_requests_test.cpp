/*
 * Checks how GooglePhotosClient talks to Google Photos and YouTube, using a fake provider, a test
 * clock and a sleeper that records pauses. The fixture stores the grants first and then builds the
 * client; a test queues replies per path, calls the client, and compares the result or error text
 * with the requests and pauses recorded. Album and photo requests share one pacing gap, and albums
 * are retried after a 429, while YouTube uploads are neither paced nor retried. Queued replies are
 * used up in order, so a test must queue as many as the call will consume, in the order the
 * requests go out.
 */
#include "CloudFixture.h"

#include "platform/CancellationError.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

namespace kelvarro {
namespace {

using namespace std::chrono_literals;
using testing::FakeReply;
using testing::FakeRequest;

// Lets the tables give waits in whole seconds; the conversion to milliseconds is implicit and
// exact, so 65 becomes 65000ms. Waits with a fraction are written as millisecond literals instead.
std::vector<std::chrono::milliseconds> seconds(std::initializer_list<int> values)
{
    std::vector<std::chrono::milliseconds> list;
    for (const int value : values)
        list.push_back(std::chrono::seconds(value));
    return list;
}

class GooglePhotosRequests : public CloudTest {
protected:
    void SetUp() override
    {
        providers.acceptAccessToken("seeded");
        // Both grants carry the token the fake accepts and expire a day ahead on the test clock,
        // far beyond the pauses these tests add up, so expiry plays no part in the expected
        // requests.
        storeGoogleGrant(GooglePhotosClient::tokenKey, {"seeded", std::nullopt, clock.now().addSecs(86400)});
        storeGoogleGrant(GooglePhotosClient::youtubeTokenKey, {"seeded", std::nullopt, clock.now().addSecs(86400)},
                         false);
        // Built last, once the token is accepted and both grants are stored.
        google = makeGoogle();
    }

    // Returns the full path inside the temporary directory. The QFile is destroyed on return,
    // which flushes and closes it, so the content is on disk before a caller hashes or uploads it.
    QString writeFile(const QString& name, const QByteArray& content)
    {
        const QString path = temporary.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    // Fills whole 32-bit words and copies only the bytes asked for. The extra word covers the
    // remainder that the division drops: 17 bytes need 17 / 4 + 1 = 5 words, which hold 20 bytes.
    static QByteArray randomBytes(qsizetype size)
    {
        QList<quint32> words(size / 4 + 1);
        QRandomGenerator::global()->fillRange(words.data(), words.size());
        return QByteArray(reinterpret_cast<const char*>(words.constData()), size);
    }

    // Builds a 429 reply. Without an argument the Retry-After header is left out altogether, which
    // the client treats differently from a header holding a small number.
    static FakeReply tooManyRequests(std::optional<QByteArray> retryAfter = std::nullopt)
    {
        FakeReply reply{429, R"({"error":{"code":429,"message":"Quota exceeded"}})", {}};
        if (retryAfter)
            reply.headers.append({"Retry-After", *retryAfter});
        return reply;
    }

    // Belongs to the derived fixture, so it is destroyed before the fakes in the base class that
    // it was built on.
    std::unique_ptr<GooglePhotosClient> google;
};

TEST_F(GooglePhotosRequests, RequestsStartAtLeastTheGapApart)
{
    EXPECT_EQ(google->createAlbum("Trip"), "album-1");
    EXPECT_TRUE(sleeper.pauses().empty()); // the first one after launch goes at once
    const QDateTime firstStart = clock.now();
    EXPECT_EQ(google->createAlbum("Trip 2"), "album-2");
    // Two sends are separated by one pause of the full gap, because no test time passed between
    // them.
    EXPECT_EQ(sleeper.pauses(), std::vector{2150ms});
    // The recording sleeper moves the test clock by the pause, so waits are measured without real
    // time passing.
    EXPECT_EQ(firstStart.msecsTo(clock.now()), 2150);

    // A later request counts from the start of the one before, whatever its kind.
    clock.advance(1000);
    const QString file = writeFile("a.jpg", "jpeg");
    // An upload is two paced requests, the raw bytes and then the item creation. The first has
    // 1000 ms of the gap behind it and waits 2150 - 1000 = 1150; the second follows at once and
    // waits the full 2150.
    google->upload(file, "a.jpg", "album-1", verifiedOf(file));
    EXPECT_EQ(sleeper.pauses(), (std::vector{2150ms, 1150ms, 2150ms}));
}

TEST_F(GooglePhotosRequests, TheGapIsMeasuredOnTheMonotonicClock)
{
    google->createAlbum("Trip");
    // The wall clock is set back an hour: the next request still waits only the gap.
    clock.set(clock.now().addSecs(-3600));
    // Pacing by wall time would see minus one hour elapsed and wait 3600000 + 2150 ms.
    google->createAlbum("Trip 2");
    EXPECT_EQ(sleeper.pauses(), std::vector{2150ms});
}

// One row of the retry table: the 429 replies to queue, the pauses they must cause and whether the
// client gives up in the end.
struct RetryCase {
    const char* name;
    std::vector<std::optional<QByteArray>> retryAfters; // one 429 per element
    // One entry per pause between sends. A final 429 that ends in giving up adds none, so seven
    // replies go with six waits.
    std::vector<std::chrono::milliseconds> waits;
    bool rateLimited;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the case name instead of
// the raw contents of the struct.
void PrintTo(const RetryCase& c, std::ostream* os)
{
    *os << c.name;
}

class GooglePhotosRetries : public GooglePhotosRequests, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(GooglePhotosRetries, WaitTheLargerOfRetryAfterAndTheBackoff)
{
    // All 429s are queued before the call. Once they are used up the fake falls back to its normal
    // album reply, which is what lets the call succeed.
    for (const std::optional<QByteArray>& retryAfter : GetParam().retryAfters)
        providers.enqueueReply("/v1/albums", tooManyRequests(retryAfter));
    if (GetParam().rateLimited) {
        EXPECT_EQ(messageOf<GooglePhotosError>([&] { google->createAlbum("A"); }),
                  "Google Photos kept rate-limiting requests after automatic retries. Wait several minutes and resume "
                  "Catch Up.");
    } else {
        EXPECT_EQ(google->createAlbum("A"), "album-1");
    }
    EXPECT_EQ(sleeper.pauses(), GetParam().waits);
    // Counts the sends: each queued 429 answers one, and a success needs one more. Six 429s give 6
    // + 1 = 7 and seven give 7 + 0 = 7, so the seventh send is the last one allowed.
    EXPECT_EQ(providers.requests("/v1/albums").size(),
              qsizetype(GetParam().retryAfters.size()) + (GetParam().rateLimited ? 0 : 1));
}

// Stands for a 429 that carries no Retry-After header.
const std::optional<QByteArray> kAbsent;

// Without a usable Retry-After the waits are at least 65 s, then 80 and 160, ending at 300. With a
// number, the 65 s floor does not apply and the first backoff is 10 s: "5" and "-5" both wait 10,
// "12.5" waits 12.5 and "120" waits 120. The HTTP date form is not parsed as a time; it gets the
// same 65 s as a missing header.
INSTANTIATE_TEST_SUITE_P(
    Schedules, GooglePhotosRetries,
    ::testing::Values(RetryCase{"six_without_retry_after",
                                {kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent},
                                seconds({65, 65, 65, 80, 160, 300}),
                                false},
                      RetryCase{"seven_give_up",
                                {kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent},
                                seconds({65, 65, 65, 80, 160, 300}),
                                true},
                      RetryCase{"success_on_fourth_send", {kAbsent, kAbsent, kAbsent}, seconds({65, 65, 65}), false},
                      RetryCase{"retry_after_below_backoff", {QByteArray("5")}, seconds({10}), false},
                      RetryCase{"retry_after_above_backoff", {QByteArray("120")}, seconds({120}), false},
                      RetryCase{"retry_after_fraction", {QByteArray("12.5")}, {12500ms}, false},
                      RetryCase{
                          "retry_after_http_date", {QByteArray("Wed, 21 Oct 2026 07:28:00 GMT")}, seconds({65}), false},
                      // Out of reason: held to an hour at most and no wait at least; no number at all counts as none.
                      RetryCase{"retry_after_huge", {QByteArray("1e300")}, seconds({3600}), false},
                      RetryCase{"retry_after_negative", {QByteArray("-5")}, seconds({10}), false},
                      RetryCase{"retry_after_nan", {QByteArray("nan")}, seconds({65}), false},
                      RetryCase{"retry_after_infinite", {QByteArray("inf")}, seconds({65}), false}));

TEST_F(GooglePhotosRequests, TransportFailureIsNotRetried)
{
    // Port 1 on the loopback address is expected to have no listener, so the connection itself
    // fails and there is no HTTP status to react to. The error must reach the caller without a
    // backoff pause.
    GooglePhotosClient unreachable(environment(), GooglePhotosHosts::allAt("http://127.0.0.1:1"));
    EXPECT_THROW(unreachable.createAlbum("A"), HttpTransportError);
    EXPECT_TRUE(sleeper.pauses().empty());
}

// Stops its task as a pause begins, as a cancel while the client waits does.
class StoppingSleeper final : public Sleeper {
public:
    // Keeps a reference, so the stop source must outlive the sleeper.
    explicit StoppingSleeper(std::stop_source& stop) : stop_(stop) {}
    // Requests the stop first and then tests the token, so a token from the same source throws at
    // once. A token from elsewhere makes it return without waiting.
    void sleep(std::chrono::milliseconds, std::stop_token token) override
    {
        stop_.request_stop();
        if (token.stop_requested())
            throw CancellationError();
    }

private:
    std::stop_source& stop_;
};

TEST_F(GooglePhotosRequests, CancellingDuringAPauseEndsTheOperation)
{
    // The 429 is what makes the client pause, and the pause is where the stop happens.
    providers.enqueueReply("/v1/albums", tooManyRequests());
    std::stop_source stop;
    StoppingSleeper stopping(stop);
    ServiceClientEnvironment stoppingEnvironment = environment();
    // The environment holds a plain pointer, so the sleeper is declared before the client and is
    // destroyed after it.
    stoppingEnvironment.sleeper = &stopping;
    GooglePhotosClient client(stoppingEnvironment, GooglePhotosHosts::allAt(providers.baseURL()));
    EXPECT_THROW(client.createAlbum("A", stop.get_token()), CancellationError);
    // Only the send that met the 429 was made; a retry after the cancelled pause would make this
    // 2.
    EXPECT_EQ(providers.requests("/v1/albums").size(), 1);
    // Once stopped, no request goes out at all.
    EXPECT_THROW(client.createAlbum("B", stop.get_token()), CancellationError);
    EXPECT_EQ(providers.requests("/v1/albums").size(), 1);
}

TEST_F(GooglePhotosRequests, UploadStreamsTheFileAndCreatesTheItemInTheAlbum)
{
    // Several megabytes plus 17 odd bytes, so the content does not end on a round block boundary
    // and a lost or padded tail would show.
    const QByteArray content = randomBytes(3 * 1024 * 1024 + 17);
    const QString file = writeFile("IMG_0001.HEIC", content);
    // The name on disk has an underscore and the name passed in has a space, which shows below
    // that the item takes its name from the argument and not from the path.
    const QString address = google->upload(file, "IMG 0001.HEIC", "album-7", verifiedOf(file));
    EXPECT_EQ(address, providers.baseURL() + "/lr/photo/item-1");

    ASSERT_EQ(providers.uploadedFiles().size(), 1);
    // Compared inside EXPECT_TRUE, so a mismatch does not print megabytes of binary data.
    EXPECT_TRUE(providers.uploadedFiles().first() == content);
    const FakeRequest raw = providers.requests("/v1/uploads").first();
    EXPECT_EQ(raw.header("Authorization"), "Bearer seeded");
    EXPECT_EQ(raw.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(raw.header("X-Goog-Upload-Content-Type"), "image/heic");
    EXPECT_EQ(raw.header("X-Goog-Upload-Protocol"), "raw");
    // An Expect header would ask the server for an interim reply before the body is sent.
    EXPECT_FALSE(raw.header("Expect"));

    const FakeRequest create = providers.requests("/v1/mediaItems:batchCreate").first();
    EXPECT_EQ(create.header("Content-Type"), "application/json");
    // The token returned by the raw upload links the two requests: the bytes go up first, and this
    // call turns the token into an item in the album.
    EXPECT_EQ(
        QJsonDocument::fromJson(create.body).object(),
        (QJsonObject{{"albumId", "album-7"},
                     {"newMediaItems",
                      QJsonArray{QJsonObject{{"simpleMediaItem", QJsonObject{{"fileName", "IMG 0001.HEIC"},
                                                                             {"uploadToken", "upload-token-1"}}}}}}}));
}

// One row of the reply table: the batchCreate body to serve and either the address or the error
// text that must come out of it.
struct MediaItemCase {
    const char* name;
    const char* reply;
    QString result; // empty: fails with `error`
    QString error;
};

void PrintTo(const MediaItemCase& c, std::ostream* os)
{
    *os << c.name;
}

class GooglePhotosMediaItems : public GooglePhotosRequests, public ::testing::WithParamInterface<MediaItemCase> {};

// The raw upload of the test's one file is the fake's first: its token is "upload-token-1".
TEST_P(GooglePhotosMediaItems, OnlyTheItemNamedForThisUploadCountsAsUploaded)
{
    // Only the creation step is replaced. The raw upload before it still gets the fake's normal
    // reply with its token.
    providers.enqueueReply("/v1/mediaItems:batchCreate", {200, GetParam().reply, {}});
    const QString file = writeFile("B.jpg", "jpeg");
    if (GetParam().result.isEmpty()) {
        EXPECT_EQ(messageOf<GooglePhotosError>([&] { google->upload(file, "B.jpg", "album-1", verifiedOf(file)); }),
                  GetParam().error);
    } else {
        EXPECT_EQ(google->upload(file, "B.jpg", "album-1", verifiedOf(file)), GetParam().result);
    }
}

// The first "Google Photos" is the prefix put before service errors and the second belongs to the
// message. The file name must match the one the test uploads.
const QString kNoItem = QStringLiteral("Google Photos: Google Photos created no media item for B.jpg");

INSTANTIATE_TEST_SUITE_P(
    Replies, GooglePhotosMediaItems,
    ::testing::Values(
        MediaItemCase{
            "product_url",
            R"({"newMediaItemResults":[{"uploadToken":"upload-token-1","status":{"code":0},"mediaItem":{"id":"i1","productUrl":"https://photos.google.com/lr/photo/i1"}}]})",
            "https://photos.google.com/lr/photo/i1",
            {}},
        MediaItemCase{
            "id_only",
            R"({"newMediaItemResults":[{"uploadToken":"upload-token-1","status":{"message":"Success"},"mediaItem":{"id":"i2"}}]})",
            "googlephotos://i2",
            {}},
        MediaItemCase{
            "empty_product_url",
            R"({"newMediaItemResults":[{"uploadToken":"upload-token-1","mediaItem":{"id":"i3","productUrl":""}}]})",
            "googlephotos://i3",
            {}},
        MediaItemCase{
            "this_upload_after_another",
            R"({"newMediaItemResults":[{"uploadToken":"upload-token-0","mediaItem":{"id":"i0"}},{"uploadToken":"upload-token-1","mediaItem":{"id":"i4"}}]})",
            "googlephotos://i4",
            {}},
        MediaItemCase{"rejected_without_message",
                      R"({"newMediaItemResults":[{"uploadToken":"upload-token-1","status":{"code":3}}]})",
                      {},
                      "Google Photos: Google Photos rejected the item"},
        MediaItemCase{
            "rejected_with_message",
            R"({"newMediaItemResults":[{"uploadToken":"upload-token-1","status":{"code":3,"message":"Invalid upload token"}}]})",
            {},
            "Google Photos: Invalid upload token"},
        MediaItemCase{
            "another_uploads_item",
            R"({"newMediaItemResults":[{"uploadToken":"upload-token-0","status":{"message":"Success"},"mediaItem":{"id":"A","productUrl":"https://photos.google.com/lr/photo/A"}}]})",
            {},
            kNoItem},
        MediaItemCase{"result_without_token",
                      R"({"newMediaItemResults":[{"status":{"message":"Success"},"mediaItem":{"id":"A"}}]})",
                      {},
                      kNoItem},
        MediaItemCase{
            "success_with_empty_id",
            R"({"newMediaItemResults":[{"uploadToken":"upload-token-1","status":{"message":"Success"},"mediaItem":{"id":""}}]})",
            {},
            kNoItem},
        MediaItemCase{
            "success_with_blank_id_and_product_url",
            R"({"newMediaItemResults":[{"uploadToken":"upload-token-1","mediaItem":{"id":" ","productUrl":"https://photos.google.com/lr/photo/x"}}]})",
            {},
            kNoItem},
        MediaItemCase{
            "code_that_is_no_number",
            R"({"newMediaItemResults":[{"uploadToken":"upload-token-1","status":{"code":"0"},"mediaItem":{"id":"i5"}}]})",
            {},
            kNoItem},
        MediaItemCase{"empty_results", R"({"newMediaItemResults":[]})", {}, kNoItem},
        MediaItemCase{"no_results", R"({})", {}, kNoItem}, MediaItemCase{"not_an_object", R"([1])", {}, kNoItem},
        MediaItemCase{
            "item_without_id",
            R"({"newMediaItemResults":[{"uploadToken":"upload-token-1","status":{"code":0},"mediaItem":{}}]})",
            {},
            kNoItem}));

TEST_F(GooglePhotosRequests, AlbumReplyWithoutID)
{
    // A 200 status alone is not success: without an id there is no album to add items to, so the
    // call must throw.
    providers.enqueueReply("/v1/albums", {200, R"({"title":"A"})", {}});
    EXPECT_EQ(messageOf<GooglePhotosError>([&] { google->createAlbum("A"); }),
              "Google Photos: Album creation returned no ID");
    EXPECT_EQ(QJsonDocument::fromJson(providers.requests("/v1/albums").first().body).object(),
              (QJsonObject{{"album", QJsonObject{{"title", "A"}}}}));
}

TEST(GooglePhotosClient, MediaTypesByExtension)
{
    // Covers upper and lower case extensions, and the fallback to application/octet-stream for
    // extensions without a mapping and for names with none. The paths need not exist, since the
    // type comes from the name alone.
    const std::vector<std::pair<const char*, const char*>> cases{{"IMG_0001.HEIC", "image/heic"},
                                                                 {"clip.M4V", "video/mp4"},
                                                                 {"photo.dng", "application/octet-stream"},
                                                                 {"a.JPG", "image/jpeg"},
                                                                 {"a.jpeg", "image/jpeg"},
                                                                 {"a.png", "image/png"},
                                                                 {"a.mov", "video/quicktime"},
                                                                 {"a.mp4", "video/mp4"},
                                                                 {"a.mkv", "application/octet-stream"},
                                                                 {"noextension", "application/octet-stream"}};
    for (const auto& [file, type] : cases)
        EXPECT_EQ(GooglePhotosClient::mimeType(QString("/archive/") + file), type) << file;
}

class YouTubeUpload : public GooglePhotosRequests {};

TEST_F(YouTubeUpload, OpensAResumableUploadAndSendsTheFileWithoutAuthorization)
{
    const QByteArray content = randomBytes(2 * 1024 * 1024 + 5);
    const QString file = writeFile("clip.mov", content);
    const QString link = google->uploadToYouTube(file, "Beach day", verifiedOf(file), {});
    EXPECT_EQ(link, providers.baseURL() + "/video-1");

    const QList<FakeRequest> requests = providers.requests("/upload/youtube/v3/videos");
    // Stops the test here if the count is wrong, as the indexing below needs both requests. The
    // opening POST and the PUT of the bytes share one path on the fake.
    ASSERT_EQ(requests.size(), 2);
    const FakeRequest& open = requests[0];
    EXPECT_EQ(open.method, "POST");
    // Compared as a list, so the order of the parameters matters too.
    EXPECT_EQ(open.query,
              (QList<QPair<QString, QString>>{
                  {"uploadType", "resumable"}, {"part", "snippet,status"}, {"notifySubscribers", "false"}}));
    EXPECT_EQ(open.header("Authorization"), "Bearer seeded");
    EXPECT_EQ(open.header("Content-Type"), "application/json");
    EXPECT_EQ(open.header("X-Upload-Content-Type"), "video/quicktime");
    EXPECT_EQ(QJsonDocument::fromJson(open.body).object(),
              (QJsonObject{{"snippet", QJsonObject{{"title", "Beach day"},
                                                   {"description", "Uploaded by Quorvel Kelvarro"},
                                                   {"categoryId", "22"}}},
                           {"status", QJsonObject{{"privacyStatus", "private"}, {"selfDeclaredMadeForKids", false}}}}));

    const FakeRequest& put = requests[1];
    EXPECT_EQ(put.method, "PUT");
    // The bearer token goes only with the opening POST; the PUT to the address that POST returned
    // must not carry it.
    EXPECT_FALSE(put.header("Authorization"));
    EXPECT_EQ(put.header("Content-Type"), "video/quicktime");
    EXPECT_TRUE(put.body == content);
    EXPECT_TRUE(sleeper.pauses().empty()); // not paced
}

TEST_F(YouTubeUpload, TitleKeepsTheFirstHundredUserPerceivedCharacters)
{
    const QString thumbsUp = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"); // with a skin-tone modifier
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"); // joined by ZWJ
    // The second title has 120 visible characters and keeps 60 + 40 = 100. One thumbsUp is 4
    // UTF-16 units and one family is 5, so the kept title is 60 * 4 + 40 * 5 = 440 units long.
    // Cutting at 100 units would leave just 25 thumbs, and cutting by code point could split a
    // joined pair.
    const std::vector<std::pair<QString, QString>> cases{
        {QString(150, 'x'), QString(100, 'x')},
        {thumbsUp.repeated(60) + family.repeated(60), thumbsUp.repeated(60) + family.repeated(40)},
        {QString("short"), QString("short")}};
    const QString file = writeFile("clip.mkv", "video");
    for (const auto& [title, sent] : cases) {
        google->uploadToYouTube(file, title, verifiedOf(file), {});
        const QList<FakeRequest> requests = providers.requests("/upload/youtube/v3/videos");
        // Requests pile up over the loop, two per upload, so the newest POST is second from the
        // end: index 2 of 4 in the second round.
        const FakeRequest open = requests.at(requests.size() - 2); // the POST before the PUT
        EXPECT_EQ(QJsonDocument::fromJson(open.body)["snippet"]["title"].toString(), sent);
        EXPECT_EQ(open.header("X-Upload-Content-Type"), "application/octet-stream");
    }
}

TEST_F(YouTubeUpload, RepliesWithoutUploadAddressOrVideoID)
{
    const QString file = writeFile("clip.mp4", "video");
    // Without a Location header the upload ends after the POST, so this one reply is all the call
    // consumes.
    providers.enqueueReply("/upload/youtube/v3/videos", {200, "", {}});
    EXPECT_EQ(messageOf<GooglePhotosError>([&] { google->uploadToYouTube(file, "t", verifiedOf(file), {}); }),
              "YouTube: YouTube did not provide a resumable upload URL");

    // The Location leads back to the same path, so the PUT takes the next queued reply, the one
    // that has no id.
    providers.enqueueReply(
        "/upload/youtube/v3/videos",
        {200, "", {{"Location", (providers.baseURL() + "/upload/youtube/v3/videos?upload_id=x").toUtf8()}}});
    providers.enqueueReply("/upload/youtube/v3/videos", {200, R"({"kind":"youtube#video"})", {}});
    EXPECT_EQ(messageOf<GooglePhotosError>([&] { google->uploadToYouTube(file, "t", verifiedOf(file), {}); }),
              "YouTube: YouTube upload returned no video ID");

    // Not retried.
    providers.enqueueReply("/upload/youtube/v3/videos", {429, R"({"error":{"message":"Slow down"}})", {}});
    // The 429 answers the opening POST, and the message in its JSON error becomes the text after
    // the prefix.
    EXPECT_EQ(messageOf<GooglePhotosError>([&] { google->uploadToYouTube(file, "t", verifiedOf(file), {}); }),
              "YouTube: Slow down");
    EXPECT_TRUE(sleeper.pauses().empty());
}

// The final reply names the video YouTube keeps, or the upload holds nothing to count.
TEST_F(YouTubeUpload, OnlyAVideoYouTubeNamesAndKeepsIsUploaded)
{
    // The second value is a path to append to the fake's base address if it starts with a slash,
    // otherwise the error text. A missing status is accepted, as for v3. For a refused video the
    // reason comes from rejectionReason or failureReason, and from uploadStatus itself when
    // neither is given, as for v6. An id must be a string that is not blank, so the number 7
    // counts as none.
    const std::vector<std::pair<const char*, QString>> cases{
        {R"({"id":"v1","status":{"uploadStatus":"uploaded"}})", "/v1"},
        {R"({"id":"v2","status":{"uploadStatus":"processed"}})", "/v2"},
        {R"({"id":"v3"})", "/v3"},
        {R"({"id":"v4","status":{"uploadStatus":"rejected","rejectionReason":"length"}})",
         "YouTube: YouTube rejected the video: length"},
        {R"({"id":"v5","status":{"uploadStatus":"failed","failureReason":"codec"}})",
         "YouTube: YouTube rejected the video: codec"},
        {R"({"id":"v6","status":{"uploadStatus":"deleted"}})", "YouTube: YouTube rejected the video: deleted"},
        {R"({"id":""})", "YouTube: YouTube upload returned no video ID"},
        {R"({"id":"  ","status":{"uploadStatus":"uploaded"}})", "YouTube: YouTube upload returned no video ID"},
        {R"({"id":7})", "YouTube: YouTube upload returned no video ID"},
    };
    const QString file = writeFile("clip.mp4", "video");
    for (const auto& [reply, expected] : cases) {
        SCOPED_TRACE(reply);
        // Each round queues exactly the two replies one upload uses, for the POST and then the
        // PUT, so no leftover reply shifts the next case.
        providers.enqueueReply(
            "/upload/youtube/v3/videos",
            {200, "", {{"Location", (providers.baseURL() + "/upload/youtube/v3/videos?upload_id=x").toUtf8()}}});
        providers.enqueueReply("/upload/youtube/v3/videos", {200, reply, {}});
        if (expected.startsWith('/')) {
            EXPECT_EQ(google->uploadToYouTube(file, "t", verifiedOf(file), {}), providers.baseURL() + expected);
        } else {
            EXPECT_EQ(messageOf<GooglePhotosError>([&] { google->uploadToYouTube(file, "t", verifiedOf(file), {}); }),
                      expected);
        }
    }
}

} // namespace
} // namespace kelvarro
