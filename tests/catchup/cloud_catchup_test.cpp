/*
 * Runs catch-ups to Google Photos, YouTube and Flickr against a fake server and checks the
 * progress reports, receipts, logged events and requests that come out of them. A test archives
 * some files, describes the target service and calls catchUp for a run expected to succeed, or
 * catchUpError to get the run's error text. Replies queued on the fake are used before its own
 * answers, so they must be queued before the request they are meant for. Receipts decide what a
 * later run still has to send, which is why many tests run the same service twice. The database,
 * the clock and the fake last for the whole test, so request counts add up over its runs, while
 * catchUpReports is cleared by hand where a second run is checked alone.
 */
#include "catchup/CatchUpFixture.h"

#include "model/ServiceKindFacts.h"
#include "services/FlickrClient.h"
#include "services/GooglePhotosClient.h"
#include "storage/CredentialVault.h"
#include "storage/HeldAccounts.h"
#include "support/FakeProviders.h"
#include "support/MemoryKeychain.h"
#include "support/PlayingBrowser.h"
#include "support/RecordingSleeper.h"

#include <QFile>
#include <QLocale>

#include <thread>

using namespace kelvarro;
using namespace kelvarro::testing;

namespace {

// The catch-up against the fake providers, with clients authorized as an earlier setup left them.
class CloudCatchUpTest : public CatchUpTest {
protected:
    // Google Photos and YouTube start out authorized through tokens saved in the vault. Flickr
    // does not: a test that uploads to it calls authorizeFlickr first.
    CloudCatchUpTest()
    {
        // The expected texts hold formatted dates and sizes, such as "Mar 5, 2026, 10:04 AM" and
        // "195 MB", so the locale must not depend on the machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The expiry lies a year after kNow, so a token is still valid at the fixture's time and a
        // run has no need to refresh it.
        const auto grant = [](const char* token) {
            return GoogleToken{QString::fromUtf8(token), QStringLiteral("refresh"), kNow.addYears(1)}.encoded();
        };
        // Client file and tokens go into the vault before the clients are built on it below.
        vault.save(providers.googleClientFile(), GooglePhotosClient::credentialsKey);
        vault.save(grant("photos-access"), GooglePhotosClient::tokenKey);
        vault.save(grant("youtube-access"), GooglePhotosClient::youtubeTokenKey);
        // The fake must accept the same strings that were saved as access tokens above; change
        // both together.
        providers.acceptAccessToken(QStringLiteral("photos-access"));
        providers.acceptAccessToken(QStringLiteral("youtube-access"));
        // Pointing all hosts at the fake's address keeps the requests on the fake and lets the
        // tests build expected links from baseURL().
        google = std::make_shared<GooglePhotosClient>(environment(), GooglePhotosHosts::allAt(providers.baseURL()));
        flickr = std::make_shared<FlickrClient>(environment(), FlickrHosts::allAt(providers.baseURL()));
    }
    // The default locale belongs to the whole process, so it is set back for the tests that run
    // after this one.
    ~CloudCatchUpTest() override { QLocale::setDefault(QLocale::c()); }

    // Hands out pointers to the fixture's own objects, so what a test later does to the vault or
    // the clock reaches the clients too.
    ServiceClientEnvironment environment()
    {
        ServiceClientEnvironment environment;
        environment.vault = &vault;
        environment.urlOpener = &browser;
        environment.clock = &clock;
        environment.sleeper = &sleeper;
        return environment;
    }

    // A second call authorizes again, as the user the fake has at that moment; the account switch
    // test relies on this.
    void authorizeFlickr() { flickr->configureAndAuthorize(FakeProviders::flickrKey, FakeProviders::flickrSecret); }

    // Sorted: the events of one run share the fixed clock's time.
    QStringList eventMessages()
    {
        QStringList messages;
        // The severity goes in front of the message, so a comparison fails on a wrong level as
        // well as on a wrong text.
        for (const ActivityEvent& event : database.fetchEvents(100))
            messages.append(rawValue(event.severity) + ": " + event.message);
        messages.sort();
        return messages;
    }

    // Must stay above the vault, which is built from it: members are initialized in the order of
    // their declaration.
    MemoryKeychain keychain;
    KelvarroCredentialVault vault{keychain, QStringLiteral("org.quorvel.kelvarro.test")};
    FakeProviders providers;
    PlayingBrowser browser;
    RecordingSleeper sleeper{clock};
    // Holds the folder that the test over every service kind passes as its destination.
    QTemporaryDir temporary;
};

// --- Google Photos ---------------------------------------------------------------------------

TEST_F(CloudCatchUpTest, GooglePhotosMakesOneAlbumPerSessionAndAResumedRunReusesIt)
{
    const ServiceConfiguration photos = service(ServiceKind::googlePhotos, QStringLiteral("Google Photos"));
    // The .cr2 and .mkv files are not sent to Google Photos, so the reports below count to 2, not
    // 4.
    backUp({{"IMG_1.JPG", "first"}, {"IMG_2.heic", "second"}, {"RAW_1.cr2", "raw"}, {"CLIP.mkv", "clip"}});
    const QString title = QStringLiteral("Pixel 8 Pro · Mar 5, 2026, 10:04 AM");

    // Stopped while the second upload waits for its turn.
    std::stop_source stop;
    // The stop is requested from inside the report that announces the second file, after the first
    // one has its receipt and before any byte of the second goes out.
    onCatchUpReport = [&](const Report& report) {
        if (report.message.endsWith(QStringLiteral("IMG_2.heic")))
            stop.request_stop();
    };
    EXPECT_EQ(catchUpError(photos, stop.get_token()), "The operation was cancelled");
    EXPECT_EQ(catchUpReports, (std::vector<Report>{{0, 2, "Creating Google Photos album: " + title},
                                                   {0, 2, "Uploading to " + title + ": IMG_1.JPG"},
                                                   {1, 2, "Uploading to " + title + ": IMG_2.heic"}}));
    // The cancelled run keeps the receipt of the finished file; the resumed run counts from it.
    ASSERT_EQ(receiptsOf(photos, ArtifactType::googlePhotos).size(), 1);

    catchUpReports.clear();
    onCatchUpReport = nullptr;
    catchUp(photos);
    // The count starts at 1 of 2 and no album is announced, since the album of the first run is
    // found again.
    EXPECT_EQ(catchUpReports, (std::vector<Report>{{1, 2, "Uploading to " + title + ": IMG_2.heic"},
                                                   {2, 2, "Google Photos catch-up complete"}}));
    // One album request over both runs: the second run did not create another.
    ASSERT_EQ(providers.requests("/v1/albums").size(), 1);
    const QList<FakeRequest> creations = providers.requests("/v1/mediaItems:batchCreate");
    ASSERT_EQ(creations.size(), 2);
    // The upload of the resumed run still names the album that the cancelled run created.
    EXPECT_TRUE(creations[1].body.contains("\"albumId\":\"album-1\"")) << creations[1].body.toStdString();
    EXPECT_EQ(providers.uploadedFiles(), (QList<QByteArray>{"first", "second"}));

    const QList<TransferReceipt> uploads = receiptsOf(photos, ArtifactType::googlePhotos);
    ASSERT_EQ(uploads.size(), 2);
    EXPECT_TRUE(uploads[1].destinationPath.startsWith(providers.baseURL() + "/lr/photo/"));
    // The receipt carries the hash of the file's content, here the bytes of IMG_2.heic.
    EXPECT_EQ(uploads[1].destinationSHA256, sha256Of("second"));
    // This stored link from destination and session to album id is what lets a later run reuse the
    // album.
    EXPECT_EQ(database.serviceContainer(destinationID(photos.id), uploads[0].sessionID), QStringLiteral("album-1"));

    // Nothing left: the session needs neither an album nor a report.
    catchUpReports.clear();
    catchUp(photos);
    EXPECT_EQ(catchUpReports, (std::vector<Report>{{2, 2, "Google Photos catch-up complete"}}));
    // One album, two raw uploads and two item creations make 5, so the third run sent nothing.
    EXPECT_EQ(providers.requests().size(), 5);
}

// The title falls back to "Camera" when the session of the files gives no device name. Two files
// share the session, and one title is made for both.
TEST_F(CloudCatchUpTest, GooglePhotosNamesTheAlbumOfAnUnknownSessionCameraAndTheFirstPendingDate)
{
    const ServiceConfiguration photos = service(ServiceKind::googlePhotos, QStringLiteral("Google Photos"));
    // Set before the files are archived. The title shows 6:30 PM for 17:30 UTC, so it is written
    // in a local time one hour ahead of UTC.
    clock.set(QDateTime(QDate(2025, 3, 1), QTime(17, 30), QTimeZone::utc()));
    // A fresh id that no recorded backup session has, unlike the files that backUp makes in the
    // test above.
    const QUuid session = makeUuid();
    archiveFile(QStringLiteral("a.jpg"), "a", -1, session);
    archiveFile(QStringLiteral("b.jpg"), "b", -1, session);

    catchUp(photos);

    EXPECT_EQ(catchUpReports.front(),
              (Report{0, 2, QStringLiteral("Creating Google Photos album: Camera · Mar 1, 2025, 6:30 PM")}));
    // The body is compared as bytes, so the middle dot is spelled as its two UTF-8 bytes. The
    // space after \xB7 also ends the escape, which would otherwise take in following hex digits.
    EXPECT_TRUE(providers.requests("/v1/albums").value(0).body.contains("Camera \xC2\xB7 Mar 1, 2025, 6:30"));
}

// A run with nothing to send still reports its completion, with 0 of 0, and contacts no provider.
TEST_F(CloudCatchUpTest, CloudServicesWithoutEligibleFilesCompleteWithoutAnyRequest)
{
    archiveFile(QStringLiteral("RAW_1.cr2"), "raw");
    archiveFile(QStringLiteral("notes.txt"), "text");
    catchUp(service(ServiceKind::googlePhotos, QStringLiteral("Google Photos")));
    catchUp(service(ServiceKind::youtube, QStringLiteral("YouTube")));
    // Flickr is not authorized in this test and completes all the same: without an eligible file
    // the missing authorization does not matter.
    catchUp(service(ServiceKind::flickr, QStringLiteral("Flickr")));
    EXPECT_EQ(catchUpReports,
              (std::vector<Report>{{0, 0, "Google Photos catch-up complete"},
                                   {0, 0, "YouTube private backup complete"},
                                   {0, 0, "Flickr complete · 0 uploaded · 0 already there · 0 previously processed"}}));
    EXPECT_TRUE(providers.requests().isEmpty());
}

// --- YouTube ---------------------------------------------------------------------------------

TEST_F(CloudCatchUpTest, YouTubeCountsVideosAlreadyUploadedFromItsFirstReport)
{
    const ServiceConfiguration youtube = service(ServiceKind::youtube, QStringLiteral("YouTube"));
    // Of the five files three count for YouTube: VID_1.mp4, clip.final.MOV and VID.MKV. The photo
    // and the .3gp do not, and the case of the extension makes no difference.
    const TransferReceipt done = archiveFile(QStringLiteral("VID_1.mp4"), "one");
    archiveFile(QStringLiteral("IMG_1.jpg"), "photo");
    archiveFile(QStringLiteral("clip.final.MOV"), "two");
    archiveFile(QStringLiteral("old.3gp"), "not for YouTube");
    archiveFile(QStringLiteral("VID.MKV"), "three");
    // Turns the archive receipt into one for YouTube, with an operation id of its own, as if an
    // earlier run had uploaded VID_1.mp4.
    TransferReceipt earlier = done;
    earlier.operationID = makeUuid();
    earlier.destinationID = destinationID(youtube.id);
    earlier.artifactType = QStringLiteral("youtube-private");
    database.insertReceipt(earlier);

    catchUp(youtube);

    // The count opens at 1 of 3 because the video with a receipt is already included, though
    // nothing is reported for it by name.
    EXPECT_EQ(catchUpReports, (std::vector<Report>{{1, 3, "Uploading privately to YouTube: clip.final.MOV"},
                                                   {2, 3, "Uploading privately to YouTube: VID.MKV"},
                                                   {3, 3, "YouTube private backup complete"}}));
    EXPECT_EQ(providers.uploadedFiles(), (QList<QByteArray>{"two", "three"}));
    // This path serves both the request that opens an upload and the one that sends the bytes; the
    // first entry is the opening one, whose body carries the title.
    const QList<FakeRequest> sends = providers.requests("/upload/youtube/v3/videos");
    ASSERT_FALSE(sends.isEmpty());
    // Only the last suffix is dropped: clip.final.MOV becomes "clip.final", not "clip".
    EXPECT_TRUE(sends[0].body.contains("\"title\":\"clip.final\"")) << sends[0].body.toStdString();
    // The inserted receipt is the first of the three, so index 1 is the first video this run
    // uploaded.
    const QList<TransferReceipt> uploads = receiptsOf(youtube, ArtifactType::youtubePrivate);
    ASSERT_EQ(uploads.size(), 3);
    EXPECT_TRUE(uploads[1].destinationPath.startsWith(providers.baseURL() + "/video-"))
        << uploads[1].destinationPath.toStdString();

    catchUpReports.clear();
    catchUp(youtube);
    EXPECT_EQ(catchUpReports, (std::vector<Report>{{3, 3, "YouTube private backup complete"}}));
}

// A reply that names no item of this upload writes no receipt: the run stops at the file with the
// provider's reason, and the next run sends it again.
struct EmptyUploadCase {
    const char* name;
    ServiceKind kind;
    // Replies to one path, in turn, before the fake answers as itself again.
    const char* path;
    // One entry for each file that gets as far as an upload: a case that fails on A.mov has one, a
    // case that fails on B.mp4 has two.
    std::vector<QByteArray> replies;
    QString error;
    QStringList receipted; // the files that got a receipt
};

// Lets googletest print the name of a case in its messages instead of a dump of its bytes.
void PrintTo(const EmptyUploadCase& c, std::ostream* os)
{
    *os << c.name;
}

// Joins the provider fixture with the case parameter, so every case starts with its own fake and
// database.
class EmptyUploads : public CloudCatchUpTest, public ::testing::WithParamInterface<EmptyUploadCase> {};

TEST_P(EmptyUploads, AnUploadTheProviderKeepsNothingOfGetsNoReceipt)
{
    const EmptyUploadCase& c = GetParam();
    archiveFile(QStringLiteral("A.mov"), "first");
    archiveFile(QStringLiteral("B.mp4"), "second");
    const ServiceConfiguration target = service(c.kind, rawValue(c.kind));
    // The address the opening reply gives for sending the bytes. It leads back to the same path,
    // so the next queued reply answers that second request.
    const QByteArray uploadAddress = (providers.baseURL() + "/upload/youtube/v3/videos?upload_id=x").toUtf8();
    for (const QByteArray& reply : c.replies) {
        // A YouTube upload takes two replies, first the one with the Location header, then the
        // case's own. Without the first, the case's reply would be used up by the opening request.
        if (c.kind == ServiceKind::youtube)
            providers.enqueueReply(c.path, {200, "", {{"Location", uploadAddress}}});
        providers.enqueueReply(c.path, {200, reply, {}});
    }

    EXPECT_EQ(catchUpError(target), c.error);
    QStringList receipted;
    // The artifact type comes from the facts of the kind, so the loop serves YouTube and Google
    // Photos alike.
    for (const TransferReceipt& receipt : receiptsOf(target, serviceKindFacts(c.kind).artifactType)) {
        receipted.append(receipt.filename);
        // A path ending in a slash would be an item link with an empty id after it.
        EXPECT_FALSE(receipt.destinationPath.endsWith('/')) << receipt.destinationPath.toStdString();
    }
    // In the case with two replies, both name upload-token-1. That fits A.mov, but B.mp4 was sent
    // under upload-token-2, so an item belonging to another token must not earn it a receipt.
    EXPECT_EQ(receipted, c.receipted);
}

// The fake's raw uploads answer the tokens "upload-token-1" (A.mov) and "upload-token-2" (B.mp4).
INSTANTIATE_TEST_SUITE_P(
    Replies, EmptyUploads,
    ::testing::Values(
        EmptyUploadCase{"youtube_rejects_the_video",
                        ServiceKind::youtube,
                        "/upload/youtube/v3/videos",
                        {R"({"id":"abc","status":{"uploadStatus":"rejected","rejectionReason":"length"}})"},
                        "YouTube: YouTube rejected the video: length",
                        {}},
        EmptyUploadCase{"youtube_names_no_video",
                        ServiceKind::youtube,
                        "/upload/youtube/v3/videos",
                        {R"({"id":""})"},
                        "YouTube: YouTube upload returned no video ID",
                        {}},
        EmptyUploadCase{
            "google_photos_names_the_item_of_an_earlier_upload",
            ServiceKind::googlePhotos,
            "/v1/mediaItems:batchCreate",
            {R"({"newMediaItemResults":[{"uploadToken":"upload-token-1","status":{"message":"Success"},"mediaItem":{"id":"item-A","productUrl":"https://photos.google.com/lr/photo/item-A"}}]})",
             R"({"newMediaItemResults":[{"uploadToken":"upload-token-1","status":{"message":"Success"},"mediaItem":{"id":"item-A","productUrl":"https://photos.google.com/lr/photo/item-A"}}]})"},
            "Google Photos: Google Photos created no media item for B.mp4",
            {"A.mov"}},
        EmptyUploadCase{
            "google_photos_names_no_item",
            ServiceKind::googlePhotos,
            "/v1/mediaItems:batchCreate",
            {R"({"newMediaItemResults":[{"uploadToken":"upload-token-1","status":{"message":"Success"},"mediaItem":{"id":""}}]})"},
            "Google Photos: Google Photos created no media item for A.mov",
            {}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Flickr ----------------------------------------------------------------------------------

TEST_F(CloudCatchUpTest, FlickrReportsDuplicatesAndSummarisesTheRun)
{
    authorizeFlickr();
    const ServiceConfiguration target = service(ServiceKind::flickr, QStringLiteral("Flickr"));
    archiveFile(QStringLiteral("a.jpg"), "a");
    archiveFile(QStringLiteral("b.png"), "b");
    // Left out of the total, so the reports count to 4 with five files archived.
    archiveFile(QStringLiteral("skip.bmp"), "not a kind the classifier knows");
    archiveFile(QStringLiteral("c.MOV"), "c");
    const TransferReceipt duplicate = archiveFile(QStringLiteral("dup.jpg"), "dup");
    // The duplicate reply is queued only when dup.jpg is announced. Queued at the start, it would
    // answer the upload of a.jpg instead.
    onCatchUpReport = [this](const Report& report) {
        if (report.message == QStringLiteral("Uploading to Flickr: dup.jpg"))
            providers.enqueueReply(QStringLiteral("/services/upload/"),
                                   {200,
                                    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"fail\">\n<err "
                                    "code=\"9\" msg=\"Duplicate photo\" />\n</rsp>\n",
                                    {}});
    };

    catchUp(target);

    // A duplicate counts as processed, 4 of 4, but is tallied apart from the uploads: 3 uploaded
    // and 1 already there.
    EXPECT_EQ(
        catchUpReports,
        (std::vector<Report>{{0, 4, "Uploading to Flickr: a.jpg"},
                             {1, 4, "Uploading to Flickr: b.png"},
                             {2, 4, "Uploading to Flickr: c.MOV"},
                             {3, 4, "Uploading to Flickr: dup.jpg"},
                             {4, 4, "Already on Flickr — skipped duplicate: dup.jpg · 3 uploaded · 1 already there"},
                             {4, 4, "Flickr complete · 3 uploaded · 1 already there · 0 previously processed"}}));
    // Of the four files only the duplicate leaves an event; plain uploads show in the reports and
    // receipts.
    EXPECT_EQ(eventMessages(), QStringList{"Info: Already on Flickr — skipped duplicate: dup.jpg"});
    const QList<TransferReceipt> receipts = receiptsOf(target, ArtifactType::flickr);
    ASSERT_EQ(receipts.size(), 4);
    EXPECT_TRUE(receipts[0].destinationPath.contains("54000000001")) << receipts[0].destinationPath.toStdString();
    // The reply to a duplicate names no photo, so the receipt is marked with the content hash
    // instead of a page address.
    EXPECT_EQ(receipts[3].destinationPath, "flickr://duplicate/" + duplicate.contentSHA256);

    catchUpReports.clear();
    catchUp(target);
    // Here the duplicate is one of the 4 previously processed files, because its receipt counts
    // like those of the uploads.
    EXPECT_EQ(catchUpReports,
              (std::vector<Report>{{4, 4, "Flickr complete · 0 uploaded · 0 already there · 4 previously processed"}}));
}

// Covers both ways a file turns out too large: by its recorded size before sending, and by the
// provider's 413 reply. Neither stops the run; the files are gathered and named in one error at
// the end.
TEST_F(CloudCatchUpTest, FlickrSkipsWhatItCannotTakeAndNamesEveryOversizedFileAtTheEnd)
{
    authorizeFlickr();
    const ServiceConfiguration target = service(ServiceKind::flickr, QStringLiteral("Flickr"));
    // The last argument is the size the receipt records, while the content stays a few bytes long.
    // 195,000,000 is still sent and 195,000,001 is skipped; the videos are one byte over
    // 990,000,000.
    archiveFile(QStringLiteral("limit.png"), "exactly at the limit", 195'000'000);
    archiveFile(QStringLiteral("big.png"), "over the limit", 195'000'001);
    archiveFile(QStringLiteral("long.mov"), "long video", 990'000'001);
    archiveFile(QStringLiteral("refused.jpg"), "refused");
    archiveFile(QStringLiteral("longer.mov"), "longer video", 990'000'001);
    // Queued at the moment refused.jpg is announced, since limit.png uploads earlier and would
    // otherwise take the 413.
    onCatchUpReport = [this](const Report& report) {
        if (report.message == QStringLiteral("Uploading to Flickr: refused.jpg"))
            providers.enqueueReply(QStringLiteral("/services/upload/"), {413, "Request Entity Too Large", {}});
    };

    // The file at the limit is sent. Its receipt's size stands in for the file's, so what goes out
    // is not what the receipt says and counts nowhere.
    const auto changedLimit = [this](int photo) {
        // The number completes the fake's photo id: 1 gives 54000000001 for the first run, and 2
        // gives 54000000002 when limit.png is sent again in the second.
        return "The archive copy of limit.png no longer matches its verified original; nothing was counted. Flickr "
               "keeps it as " +
               providers.baseURL() + "/photos/12345678@N00/5400000000" + QString::number(photo) + ": remove it there";
    };
    // The error joins the changed copy and the oversized files, these in the order the run met
    // them. refused.jpg is among them although its recorded size is small.
    EXPECT_EQ(catchUpError(target),
              changedLimit(1) +
                  " · Flickr processed eligible files but could not back up 4 oversized items: big.png, long.mov, "
                  "refused.jpg, longer.mov. Disable Video for Flickr or make Flickr optional before deleting those "
                  "originals; YouTube and storage receipts remain independent.");
    // Files skipped by size get no "Uploading" line. refused.jpg does, at 3 of 5, because its
    // refusal comes only after sending. No completion report follows, since the run ends in an
    // error.
    EXPECT_EQ(catchUpReports,
              (std::vector<Report>{{0, 5, "Uploading to Flickr: limit.png"},
                                   {1, 5, changedLimit(1)},
                                   {2, 5, "Flickr skipped big.png — 195 MB exceeds Flickr's 200 MB photo limit"},
                                   {3, 5, "Flickr skipped long.mov — 990 MB exceeds Flickr's 1 GB video limit"},
                                   {3, 5, "Uploading to Flickr: refused.jpg"},
                                   {4, 5, "Flickr skipped refused.jpg — Flickr rejected the request as too large"},
                                   {5, 5, "Flickr skipped longer.mov — 990 MB exceeds Flickr's 1 GB video limit"}}));
    // In sorted order, which puts long.mov before longer.mov and the text starting with "The"
    // last; the order of the run is checked in the reports above.
    EXPECT_EQ(eventMessages(),
              (QStringList{"Warning: Flickr skipped big.png — 195 MB exceeds Flickr's 200 MB photo limit",
                           "Warning: Flickr skipped long.mov — 990 MB exceeds Flickr's 1 GB video limit",
                           "Warning: Flickr skipped longer.mov — 990 MB exceeds Flickr's 1 GB video limit",
                           "Warning: Flickr skipped refused.jpg — Flickr rejected the request as too large",
                           "Warning: " + changedLimit(1)}));
    EXPECT_TRUE(receiptsOf(target, ArtifactType::flickr).isEmpty());
    // The queued 413 took the place of the fake's own answer, so refused.jpg is not among the
    // files it kept.
    EXPECT_EQ(providers.uploadedFiles(), (QList<QByteArray>{"exactly at the limit"}));

    // Without video accepted, no video counts; the refused photo goes through this time and the
    // one file left is named in the singular.
    ServiceConfiguration photosOnly = target;
    // The total falls from 5 to 3: limit.png, big.png and refused.jpg.
    photosOnly.acceptedMedia = {MediaKind::photo};
    catchUpReports.clear();
    onCatchUpReport = nullptr;
    // limit.png got no receipt in the first run, so it is sent and found changed once more, this
    // time as photo 2.
    EXPECT_EQ(catchUpError(photosOnly),
              changedLimit(2) +
                  " · Flickr processed eligible files but could not back up 1 oversized item: big.png. Disable Video "
                  "for Flickr or make Flickr optional before deleting those originals; YouTube and storage receipts "
                  "remain independent.");
    // The last report is the start of refused.jpg at 2 of 3; its success adds no line of its own,
    // and the error replaces the completion report.
    EXPECT_EQ(catchUpReports,
              (std::vector<Report>{{0, 3, "Uploading to Flickr: limit.png"},
                                   {1, 3, changedLimit(2)},
                                   {2, 3, "Flickr skipped big.png — 195 MB exceeds Flickr's 200 MB photo limit"},
                                   {2, 3, "Uploading to Flickr: refused.jpg"}}));
}

// The reply has status 200 and stat "ok", so only the empty photo id shows that nothing can be
// recorded.
TEST_F(CloudCatchUpTest, AFlickrReplyWithoutAPhotoIdIsNoUploadAndTheNextRunSendsTheFileAgain)
{
    authorizeFlickr();
    const ServiceConfiguration target = service(ServiceKind::flickr, QStringLiteral("Flickr"));
    archiveFile(QStringLiteral("a.jpg"), "a");
    providers.enqueueReply(QStringLiteral("/services/upload/"),
                           {200, "<rsp stat=\"ok\"><photoid></photoid></rsp>", {}});

    EXPECT_EQ(catchUpError(target), "Flickr: Flickr did not return a photo id");
    EXPECT_TRUE(receiptsOf(target, ArtifactType::flickr).isEmpty());

    catchUp(target);
    const QList<TransferReceipt> receipts = receiptsOf(target, ArtifactType::flickr);
    ASSERT_EQ(receipts.size(), 1);
    // The queued reply used up no photo id, so the fake's first one goes to the second attempt.
    EXPECT_TRUE(receipts[0].destinationPath.contains("54000000001")) << receipts[0].destinationPath.toStdString();
    EXPECT_EQ(providers.requests(QStringLiteral("/services/upload/")).size(), 2);
}

// Authorized again as another user: the receipts of the first account no longer count, nor does
// a duplicate it reported without naming its page, so every file goes to the new account, and
// the run after that finds them all there.
TEST_F(CloudCatchUpTest, FlickrUploadsToTheAccountAuthorizedNowAfterASwitch)
{
    // The account is no part of the service configuration: the same target is used before and
    // after the switch.
    const ServiceConfiguration target = service(ServiceKind::flickr, QStringLiteral("Flickr"));
    archiveFile(QStringLiteral("a.jpg"), "a");
    archiveFile(QStringLiteral("b.jpg"), "b");
    authorizeFlickr();
    // The first account gets one receipt with a photo page and one for a duplicate, which names no
    // page and so no user.
    providers.enqueueReply(QStringLiteral("/services/upload/"),
                           {200, "<rsp stat=\"ok\"><photoid>1</photoid></rsp>", {}});
    providers.enqueueReply(QStringLiteral("/services/upload/"),
                           {200, R"(<rsp stat="fail"><err code="9" msg="Duplicate photo" /></rsp>)", {}});
    catchUp(target);
    ASSERT_EQ(receiptsOf(target, ArtifactType::flickr).size(), 2);

    // Under the fixed clock the second authorization would carry the same time as the first
    // account's receipts; a minute more sets it after them.
    clock.set(clock.now().addSecs(60));
    providers.setFlickrUser(QStringLiteral("99999999@N00"), QStringLiteral("other tester"));
    authorizeFlickr();
    catchUpReports.clear();
    catchUp(target);
    EXPECT_EQ(catchUpReports.back(),
              (Report{2, 2, "Flickr complete · 2 uploaded · 0 already there · 0 previously processed"}));
    // The first account's uploads were answered by queued replies and are not listed, so "a" and
    // "b" are what went to the second.
    EXPECT_EQ(providers.uploadedFiles(), (QList<QByteArray>{"a", "b"}));
    QStringList users;
    // The user is read from the photo page in the receipt; a duplicate's path holds none and is
    // shown as "(none)".
    for (const TransferReceipt& receipt : receiptsOf(target, ArtifactType::flickr))
        users.append(HeldAccounts::flickrPageUser(receipt.destinationPath).value_or("(none)"));
    users.sort();
    // The first account's two receipts stay in the database beside the two new ones. They are
    // passed over, not deleted.
    EXPECT_EQ(users, (QStringList{"(none)", FakeProviders::flickrUserID, "99999999@N00", "99999999@N00"}));

    catchUpReports.clear();
    catchUp(target);
    // Four receipts exist, yet 2 count as previously processed: those of the account authorized
    // now.
    EXPECT_EQ(catchUpReports,
              (std::vector<Report>{{2, 2, "Flickr complete · 0 uploaded · 0 already there · 2 previously processed"}}));
}

// Nothing calls authorizeFlickr here, so the run fails before it sends a request, and the error
// appears once rather than once for each file.
TEST_F(CloudCatchUpTest, FlickrStopsAtTheFirstFileWhenNotAuthorized)
{
    const ServiceConfiguration target = service(ServiceKind::flickr, QStringLiteral("Flickr"));
    archiveFile(QStringLiteral("a.jpg"), "a");
    archiveFile(QStringLiteral("b.jpg"), "b");
    EXPECT_EQ(catchUpError(target), "Flickr is not authorized.");
    EXPECT_TRUE(receiptsOf(target, ArtifactType::flickr).isEmpty());
    EXPECT_TRUE(providers.requests().isEmpty());
}

// --- What was sent ------------------------------------------------------------------------------

struct ChangedCopyCase {
    const char* name;
    ServiceKind kind;
    // What the failure says the provider keeps of the changed copy, after "<service> keeps it as ".
    QString item;
};

// Names the case in googletest messages, as for the upload cases above.
void PrintTo(const ChangedCopyCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChangedArchiveCopies : public CloudCatchUpTest, public ::testing::WithParamInterface<ChangedCopyCase> {};

// A byte of the archive copy flipped after the backup, same size: what goes out is not the
// verified original, so it counts nowhere, and the other files still go up.
TEST_P(ChangedArchiveCopies, AnUploadOfOtherBytesThanTheOriginalsCountsNowhere)
{
    const ChangedCopyCase& c = GetParam();
    if (c.kind == ServiceKind::flickr)
        authorizeFlickr();
    const ServiceConfiguration target = service(c.kind, rawValue(c.kind));
    const TransferReceipt changed = archiveFile(QStringLiteral("A.mp4"), "first video");
    archiveFile(QStringLiteral("B.mp4"), "second video");
    // The destination path of an archive receipt is the archive copy itself, the file the catch-up
    // reads from.
    QFile file(changed.destinationPath);
    // ReadWrite keeps the content; opening with WriteOnly alone would empty the file and change
    // its size as well.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Offset 3 is the "s" of "first video", so the copy becomes "firVt video" with its 11 bytes
    // intact. A check of the size alone would not notice.
    file.seek(3);
    file.write("V");
    file.close();

    QString expected = "The archive copy of A.mp4 no longer matches its verified original; nothing was counted";
    // With an empty item the message ends after "nothing was counted", since there is nothing at
    // the provider to remove.
    if (!c.item.isEmpty())
        expected += ". " + rawValue(c.kind) + " keeps it as " + providers.baseURL() + c.item + ": remove it there";
    // The run ends with this error even though B.mp4 was uploaded, so the changed copy is not
    // passed over in silence.
    EXPECT_EQ(catchUpError(target), expected);
    EXPECT_EQ(eventMessages(), QStringList{"Warning: " + expected});
    QStringList receipted;
    for (const TransferReceipt& receipt : receiptsOf(target, serviceKindFacts(c.kind).artifactType))
        receipted.append(receipt.filename);
    EXPECT_EQ(receipted, QStringList{"B.mp4"});
    // The changed bytes did go out: the mismatch comes to light with the upload, not ahead of it,
    // which is why the message has to say what the provider keeps.
    EXPECT_EQ(providers.uploadedFiles(), (QList<QByteArray>{"firVt video", "second video"}));
    // Google makes an item of uploaded bytes only when asked to: it never is for the changed copy.
    if (c.kind == ServiceKind::googlePhotos) {
        // The single creation belongs to B.mp4.
        EXPECT_EQ(providers.requests("/v1/mediaItems:batchCreate").size(), 1);
    }
}

// A.mp4 is sent first, so the item to remove has the fake's first number. The case name becomes
// part of the test name and therefore has no space; the service name in the message comes from
// rawValue.
INSTANTIATE_TEST_SUITE_P(Services, ChangedArchiveCopies,
                         ::testing::Values(ChangedCopyCase{"GooglePhotos", ServiceKind::googlePhotos, {}},
                                           ChangedCopyCase{"YouTube", ServiceKind::youtube, "/video-1"},
                                           ChangedCopyCase{"Flickr", ServiceKind::flickr,
                                                           "/photos/12345678@N00/54000000001"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LostVideoReply {
    const char* name;
    std::optional<FakeReply> instead; // none: the reply is cut off halfway
    QString error;                    // empty: the transport's own text
};

void PrintTo(const LostVideoReply& c, std::ostream* os)
{
    *os << c.name;
}

class LostYouTubeReplies : public CloudCatchUpTest, public ::testing::WithParamInterface<LostVideoReply> {};

// YouTube made the video and its reply never arrived whole: the next run asks the upload session
// the file kept and takes the video it names instead of uploading the file again.
TEST_P(LostYouTubeReplies, TheNextRunAsksTheSessionForTheVideo)
{
    const ServiceConfiguration youtube = service(ServiceKind::youtube, QStringLiteral("YouTube"));
    const TransferReceipt clip = archiveFile(QStringLiteral("clip.mp4"), "the only take");
    const QString path = QStringLiteral("/upload/youtube/v3/videos");
    // Limited to PUT, the request that sends the bytes. The POST on the same path is answered as
    // usual, so there is a session to go back to.
    providers.loseReply(path, "PUT", GetParam().instead);

    const QString error = catchUpError(youtube);
    EXPECT_FALSE(error.isEmpty());
    // For a reply cut off halfway the wording comes from the network layer, so the test asks only
    // that there is an error.
    if (!GetParam().error.isEmpty()) {
        EXPECT_EQ(error, GetParam().error);
    }
    EXPECT_TRUE(receiptsOf(youtube, ArtifactType::youtubePrivate).isEmpty());
    // The session is looked up by destination, content hash and size, so it belongs to this
    // content at this service and survives the failed run.
    const std::optional<QString> session =
        database.uploadSession(destinationID(youtube.id), clip.contentSHA256, clip.byteSize);
    EXPECT_EQ(session, providers.baseURL() + path + "?uploadType=resumable&upload_id=upload-1");

    catchUp(youtube);
    const QList<TransferReceipt> receipts = receiptsOf(youtube, ArtifactType::youtubePrivate);
    ASSERT_EQ(receipts.size(), 1);
    EXPECT_EQ(receipts[0].destinationPath, providers.baseURL() + "/video-1");
    // One copy at the provider after two runs: the second took over the finished video.
    EXPECT_EQ(providers.uploadedFiles(), QList<QByteArray>{"the only take"});
    // A POST opens a new upload session, so counting them shows whether the second run started
    // over.
    int opened = 0;
    for (const FakeRequest& request : providers.requests(path))
        opened += request.method == "POST" ? 1 : 0;
    EXPECT_EQ(opened, 1);
    const FakeRequest asked = providers.requests(path).last();
    // The status question of a resumable upload: no bytes sent, an asterisk for the range and the
    // total size, 13 for "the only take".
    EXPECT_EQ(asked.header("Content-Range"), "bytes */13");
    EXPECT_TRUE(asked.body.isEmpty());
    // The stored session goes away once the receipt exists, so no later run asks for it.
    EXPECT_EQ(database.uploadSession(destinationID(youtube.id), clip.contentSHA256, clip.byteSize), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, LostYouTubeReplies,
    ::testing::Values(LostVideoReply{"cut_off", std::nullopt, {}},
                      LostVideoReply{"answered_503",
                                     FakeReply{503, R"({"error":{"code":503,"message":"Backend Error"}})", {}},
                                     "YouTube: Backend Error"}),
    [](const auto& info) { return std::string(info.param.name); });

// An upload cut off midway resumes from the byte the session holds; a session YouTube no longer
// knows is replaced by a new upload.
TEST_F(CloudCatchUpTest, YouTubeResumesWhatTheSessionHoldsAndReplacesAnExpiredSession)
{
    const ServiceConfiguration youtube = service(ServiceKind::youtube, QStringLiteral("YouTube"));
    // Ten bytes repeated 1000 times make 10,000, long enough to be cut at 4096.
    const QByteArray content = QByteArray("0123456789").repeated(1000);
    const TransferReceipt clip = archiveFile(QStringLiteral("clip.mp4"), content);
    const QString path = QStringLiteral("/upload/youtube/v3/videos");
    providers.breakNextYouTubeSend(4096);
    EXPECT_EQ(catchUpError(youtube), "YouTube: Backend Error");

    catchUp(youtube);
    const QList<FakeRequest> requests = providers.requests(path);
    // Two requests from each run: open and broken send, then the question and the rest of the
    // file.
    ASSERT_EQ(requests.size(), 4);
    EXPECT_EQ(requests[2].header("Content-Range"), "bytes */10000");
    // Both ends of the range are inclusive. The session holds bytes 0 to 4095, so the remaining
    // 5904 bytes run from 4096 to 9999.
    EXPECT_EQ(requests[3].header("Content-Range"), "bytes 4096-9999/10000");
    // Compared inside EXPECT_TRUE, which keeps thousands of bytes out of a failure message.
    EXPECT_TRUE(requests[3].body == content.mid(4096));
    EXPECT_EQ(providers.uploadedFiles(), QList<QByteArray>{content});
    EXPECT_EQ(receiptsOf(youtube, ArtifactType::youtubePrivate).value(0).destinationPath,
              providers.baseURL() + "/video-1");

    // A second video whose session expired: asked (404), then opened again and sent whole.
    const TransferReceipt other = archiveFile(QStringLiteral("other.mp4"), "other take");
    // Stores a session the fake never opened, under the key a failed run would have used.
    database.saveUploadSession(destinationID(youtube.id), other.contentSHA256, other.byteSize,
                               providers.baseURL() + path + "?uploadType=resumable&upload_id=gone");
    catchUp(youtube);
    EXPECT_EQ(providers.uploadedFiles(), (QList<QByteArray>{content, "other take"}));
    // The 4 requests from before plus 3 for other.mp4: the question, a new opening and the whole
    // file. clip.mp4 has its receipt and adds none.
    EXPECT_EQ(providers.requests(path).size(), 7);
    EXPECT_EQ(receiptsOf(youtube, ArtifactType::youtubePrivate).size(), 2);
    EXPECT_EQ(database.uploadSession(destinationID(youtube.id), other.contentSHA256, other.byteSize), std::nullopt);
}

// --- Every kind --------------------------------------------------------------------------------

// The kinds that catch up are the kinds with a transfer, each of which writes receipts of the
// artifact type the deletion asks a required service of its kind for; every other kind is refused.
TEST_F(CloudCatchUpTest, EveryKindThatCatchesUpWritesTheReceiptsTheDeletionAsksFor)
{
    authorizeFlickr();
    // A photo and a video together give every kind that catches up something it accepts, whether
    // it takes photos, videos or both.
    archiveFile(QStringLiteral("IMG_1.jpg"), "photo");
    archiveFile(QStringLiteral("VID_1.mp4"), "video");
    // Passed to every kind in the loop, for those that copy into a folder.
    const QString folder = temporary.filePath(QStringLiteral("NAS"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Runs over the cases of the enum itself, so a kind added later is tested without a change
    // here.
    for (ServiceKind kind : RawEnumTraits<ServiceKind>::cases) {
        const QString name = rawValue(kind);
        // Adds the kind to any failure message, since the checks below are the same for each pass.
        SCOPED_TRACE(name.toStdString());
        const ServiceKindFacts facts = serviceKindFacts(kind);
        const ServiceConfiguration target = service(kind, name, folder);
        const QString error = catchUpError(target);
        // A kind that does not catch up must say so in its error; it has no receipts to look for,
        // so the loop moves on.
        if (!facts.catchesUp) {
            EXPECT_EQ(error, "The " + name + " adapter is not operational yet.");
            continue;
        }
        EXPECT_EQ(error, QString());
        EXPECT_FALSE(receiptsOf(target, facts.artifactType).isEmpty());
    }
}

// --- Cancelling an upload in flight ------------------------------------------------------------

struct StalledUpload {
    const char* name;
    ServiceKind kind;
    const char* artifact;
    const char* path;
    // YouTube uses one path for two requests, POST to open and PUT to send. Stalling by method
    // makes sure the file itself is in flight.
    QByteArray method; // the request that never gets its reply
};

void PrintTo(const StalledUpload& upload, std::ostream* os)
{
    *os << upload.name;
}

class CloudUploadCancel : public CloudCatchUpTest, public ::testing::WithParamInterface<StalledUpload> {};

// The server takes the file and never answers: the cancel ends the request at once, as a cancel
// between files does, instead of after the idle time-out. Nothing counts as uploaded, so the next
// run sends the file again.
TEST_P(CloudUploadCancel, ACancelEndsTheRequestInFlightWithoutAReceipt)
{
    const StalledUpload& upload = GetParam();
    if (upload.kind == ServiceKind::flickr)
        authorizeFlickr();
    const ServiceConfiguration target = service(upload.kind, QString::fromLatin1(upload.name));
    archiveFile(QStringLiteral("CLIP.mov"), "clip");
    // Set before the run starts, so the upload cannot be answered ahead of the cancel.
    providers.stall(QString::fromLatin1(upload.path), upload.method);

    std::stop_source stop;
    QString error;
    // catchUpError returns only when the run is over, so it needs a thread of its own while this
    // one waits and cancels.
    std::thread run([&] { error = catchUpError(target, stop.get_token()); });
    // The method is compared too: YouTube's opening POST uses the same path and does not mean that
    // the file was sent.
    const auto arrived = [&] {
        for (const FakeRequest& request : providers.requests(QString::fromLatin1(upload.path))) {
            if (request.method == upload.method)
                return true;
        }
        return false;
    };
    // Polls every 2 ms for at most 30,000 rounds, about a minute at least, so a request that never
    // comes fails the test instead of hanging it.
    for (int i = 0; i < 30000 && !arrived(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // EXPECT rather than ASSERT: an early return here would destroy a thread that is still
    // joinable, which ends the whole process.
    EXPECT_TRUE(arrived());
    stop.request_stop();
    // The thread writes the error text, so it may be read only after the join.
    run.join();
    EXPECT_EQ(error, "The operation was cancelled");
    EXPECT_TRUE(receiptsOf(target, upload.artifact).isEmpty());

    // Lifts the stall first; otherwise the second run would wait for a reply as the first did.
    providers.releaseStalled();
    catchUp(target);
    EXPECT_EQ(receiptsOf(target, upload.artifact).size(), 1);
}

// For Google Photos the stalled request is the raw upload, which comes before the creation of the
// item. No name function is given, so googletest numbers these cases, and PrintTo supplies the
// readable name.
INSTANTIATE_TEST_SUITE_P(Services, CloudUploadCancel,
                         ::testing::Values(StalledUpload{"GooglePhotos", ServiceKind::googlePhotos,
                                                         ArtifactType::googlePhotos, "/v1/uploads", "POST"},
                                           StalledUpload{"YouTube", ServiceKind::youtube, ArtifactType::youtubePrivate,
                                                         "/upload/youtube/v3/videos", "PUT"},
                                           StalledUpload{"Flickr", ServiceKind::flickr, ArtifactType::flickr,
                                                         "/services/upload/", "POST"}));

} // namespace
