/*
 * Drives the settings presenters against a store started by the fixture and checks what they show
 * and what they write. Edits go in through presenter calls such as setName, moveRows or setRoot,
 * and the results are read back from model roles, presenter getters or the store's configuration.
 * The services tests share one pane presenter, built on first use by pane(). The video and
 * destination tests start the store themselves and build their presenter on the stack. Absent and
 * empty values are checked apart, because an edit must not turn one into the other.
 */
#include "ui/settings/DestinationsPresenter.h"
#include "ui/settings/ServicesPageRules.h"
#include "ui/settings/ServicesPanePresenter.h"
#include "ui/settings/VideoProcessingPresenter.h"

#include "store/StoreFixture.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

using namespace kelvarro;
using namespace kelvarro::settings;
using namespace kelvarro::testing;

namespace {

// Starts the store and the services pane on demand. Rows are looked up by name through the model,
// while ids come straight from the store's configuration.
class PresenterTest : public StoreTest {
protected:
    // The first call starts the store and builds the presenter on it; later calls return the same
    // object. Tests that need ids or a write counter before touching the pane call pane() on a
    // line of its own, so that the store is running by then.
    ServicesPanePresenter& pane()
    {
        if (!pane_)
            pane_ = std::make_unique<ServicesPanePresenter>(start());
        return *pane_;
    }
    QVariant role(int row, int role) { return pane().model().data(pane().model().index(row), role); }
    QStringList rowNames()
    {
        QStringList out;
        for (int i = 0; i < pane().model().rowCount(); ++i)
            out << role(i, ServicesListModel::NameRole).toString();
        return out;
    }
    // Returns the first service with this name, or an empty string when there is none. Names are
    // not unique, so this suits only services whose name occurs once.
    QString idOf(const QString& name) const
    {
        for (const ServiceConfiguration& service : store->configuration().services) {
            if (service.name == name)
                return uuidString(service.id);
        }
        return {};
    }
    // The whole priority order with each service's priority.
    QStringList wholeOrder() const
    {
        // Sorts a copy, so the stored order stays as the presenter left it. Unlike rowNames(), the
        // result includes the compatibility copies, which the pane does not list.
        QList<ServiceConfiguration> services = store->configuration().services;
        // The stable sort keeps services of equal priority in their stored order.
        std::stable_sort(services.begin(), services.end(),
                         [](const auto& a, const auto& b) { return a.priority < b.priority; });
        QStringList out;
        for (const ServiceConfiguration& service : services)
            out << QStringLiteral("%1:%2").arg(service.priority).arg(service.name);
        return out;
    }
    // Gives -1 when the pane has no row with that name.
    int rowOf(const QString& name) { return rowNames().indexOf(name); }

    const QStringList ownFormat{QString::fromLatin1(kServiceDragFormat)};

    // The presenter was built on the store that start() returned, so it is destroyed before the
    // base fixture's destructor runs.
    ~PresenterTest() override { pane_.reset(); }

private:
    std::unique_ptr<ServicesPanePresenter> pane_;
};

} // namespace

TEST_F(PresenterTest, DefaultOrderAndTheArchiveRowsLockedControls)
{
    EXPECT_EQ(rowNames(), (QStringList{"Local Device Archive", "Primary NAS Archive", "YouTube Video Backup",
                                       "Google Photos", "Flickr", "Apple Photos", "NeoFinder"}));
    EXPECT_EQ(role(0, ServicesListModel::HandleIconRole), "lock.fill");
    EXPECT_EQ(role(0, ServicesListModel::HandleTooltipRole), "Local archive is always first");
    EXPECT_EQ(role(0, ServicesListModel::StatusLineRole), "Operational · verified local archive");
    EXPECT_FALSE(role(0, ServicesListModel::ShowsActionRole).toBool());
    EXPECT_EQ(role(1, ServicesListModel::HandleTooltipRole), "Drag to change execution priority");

    const QString archive = idOf("Local Device Archive");
    // An empty payload means that no drag began, and the store must not record a dragged id
    // either.
    EXPECT_EQ(pane().beginDrag(archive), "");
    EXPECT_FALSE(store->draggedServiceID());
    // The archive's switch and checkbox change nothing, even when asked.
    const AppConfiguration before = store->configuration();
    pane().setEnabled(archive, false);
    pane().setRequired(archive, false);
    // Compares the whole configuration, so a side effect on another service would show up as well.
    EXPECT_EQ(store->configuration(), before);
}

// Rows move while the drag passes over them, not at the drop. The drop only has to end the drag
// and leave the order already reached.
TEST_F(PresenterTest, DraggingNeoFinderOverTheNASAndOntoTheArchive)
{
    pane();
    const QString neo = idOf("NeoFinder");
    const QString payload = pane().beginDrag(neo);
    EXPECT_EQ(payload, neo);
    EXPECT_EQ(store->draggedServiceID(), uuidFromString(neo));

    // Entering the NAS row puts NeoFinder in that row's place: it goes from row 6 to row 1 and the
    // NAS slides down.
    pane().dragEntered(idOf("Primary NAS Archive"), ownFormat, payload);
    EXPECT_EQ(rowOf("NeoFinder"), 1);
    // The archive keeps row 0, so entering its row leaves NeoFinder at row 1, the highest place it
    // can reach.
    pane().dragEntered(idOf("Local Device Archive"), ownFormat, payload);
    EXPECT_EQ(rowOf("NeoFinder"), 1);
    EXPECT_EQ(rowOf("Local Device Archive"), 0);
    pane().dropped();
    EXPECT_FALSE(store->draggedServiceID());

    // The priorities are renumbered without gaps from 0 to 7. The compatibility copies keep the
    // last place although the pane never showed them during the drag.
    EXPECT_EQ(wholeOrder(),
              (QStringList{"0:Local Device Archive", "1:NeoFinder", "2:Primary NAS Archive", "3:YouTube Video Backup",
                           "4:Google Photos", "5:Flickr", "6:Apple Photos", "7:Compatibility Video Copies"}));
}

TEST_F(PresenterTest, DragsThatAreNotThisPanesLiveDragChangeNothing)
{
    pane();
    const QString nas = idOf("Primary NAS Archive");
    const QString payload = pane().beginDrag(idOf("Flickr"));
    const AppConfiguration before = store->configuration();

    // Two entries that must be refused: the right payload under a foreign format, then the right
    // format with the id of a service that is not being dragged.
    pane().dragEntered(nas, QStringList{"text/plain"}, payload);
    pane().dragEntered(nas, ownFormat, idOf("Apple Photos"));
    EXPECT_EQ(store->configuration(), before);

    // The drag ended outside any row: its id is gone, and a late entry moves nothing.
    pane().dragEnded();
    EXPECT_FALSE(store->draggedServiceID());
    pane().dragEntered(nas, ownFormat, payload);
    EXPECT_EQ(store->configuration(), before);
}

TEST_F(PresenterTest, ListMovesPassRowPositionsAndKeepCompatibilityCopiesInPlace)
{
    // Positions count the pane's rows, not the stored services. Row 6 is NeoFinder and 1 is the
    // row it is put before, so it lands between the archive and the NAS.
    pane().moveRows({6}, 1);
    EXPECT_EQ(wholeOrder(),
              (QStringList{"0:Local Device Archive", "1:NeoFinder", "2:Primary NAS Archive", "3:YouTube Video Backup",
                           "4:Google Photos", "5:Flickr", "6:Apple Photos", "7:Compatibility Video Copies"}));

    // Below the last row: after the compatibility copies.
    pane().moveRows({2}, 7);
    // Row 2 was the NAS after the first move, and 7 is one past the last of the seven rows. The
    // target therefore lies behind the hidden copies too, which move up from 7 to 6.
    EXPECT_EQ(wholeOrder().last(), "7:Primary NAS Archive");
    EXPECT_EQ(wholeOrder()[6], "6:Compatibility Video Copies");

    // Above the archive: the archive comes back first.
    pane().moveRows({3}, 0);
    // Row 3 is Google Photos by now. A target of 0 would put it ahead of the archive, so the order
    // has to be corrected after the move.
    EXPECT_EQ(wholeOrder().first(), "0:Local Device Archive");
}

TEST_F(PresenterTest, AddedAmazonS3IsUnavailableBlocksDeletionWhenRequiredAndCanBeRemoved)
{
    // The argument is an index into the add menu, where Amazon S3 is item 4 counting from 0.
    pane().addService(4);
    ASSERT_EQ(rowNames().last(), "Amazon S3");
    const int row = static_cast<int>(rowNames().size()) - 1;
    const QString s3 = idOf("Amazon S3");
    // Eight services, the compatibility copies among them, hold the places 0 to 7, so the new one
    // goes behind them with 8.
    EXPECT_EQ(store->configuration().services.last().priority, 8);
    EXPECT_EQ(role(row, ServicesListModel::StatusLineRole), "Unavailable · transfer adapter is not implemented yet");
    EXPECT_EQ(role(row, ServicesListModel::StatusToneRole), "orange");
    EXPECT_FALSE(role(row, ServicesListModel::DeletionBlockedRole).toBool());

    pane().setRequired(s3, true);
    // The block needs both switches: the service is unavailable throughout, but it holds up
    // deletion only while it is required and enabled.
    EXPECT_TRUE(role(row, ServicesListModel::DeletionBlockedRole).toBool());
    pane().setEnabled(s3, false);
    EXPECT_FALSE(role(row, ServicesListModel::DeletionBlockedRole).toBool());

    EXPECT_EQ(role(row, ServicesListModel::RemovalTitleRole), "Remove Amazon S3?");
    pane().removeService(s3);
    EXPECT_FALSE(rowNames().contains("Amazon S3"));

    // Adding the same item twice gives two services with the same name, so rows have to be told
    // apart by id.
    pane().addService(0);
    pane().addService(0);
    EXPECT_EQ(rowNames().count("Additional Storage"), 2);
}

TEST_F(PresenterTest, TenFastEditsGiveOneSaveOfTheLastValue)
{
    pane();
    // Counting begins after pane() has started the store and before the first edit.
    const std::shared_ptr<int> writes = countWrites(configurationPath());
    const QString nas = idOf("Primary NAS Archive");
    for (int i = 1; i <= 10; ++i)
        pane().setName(nas, QStringLiteral("NAS %1").arg(i));
    ASSERT_TRUE(waitUntil([&] { return *writes > 0; }));
    // With no save pending after the first write, a count of 1 cannot be hiding a second write
    // still to come.
    EXPECT_FALSE(store->savesPending());
    EXPECT_EQ(*writes, 1);
    QFile file(configurationPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The quotes are part of the search, so the name has to be the complete text \"NAS 10\" and
    // not a piece of a longer one.
    EXPECT_TRUE(file.readAll().contains("\"NAS 10\""));
}

TEST_F(PresenterTest, PanelEditsKeepAbsentAndEmptyTextsApart)
{
    pane();
    const QString google = idOf("Google Photos");
    const QString nas = idOf("Primary NAS Archive");
    // Looks the service up again on each call, because the edits change the configuration between
    // checks. The id must exist, as the index is dereferenced unchecked.
    auto service = [&](const QString& id) {
        return store->configuration()
            .services[*configurationIndex(store->configuration().services, *uuidFromString(id))];
    };
    // Google Photos starts without a destination. Editing another text of the same service must
    // leave it absent rather than store an empty one.
    ASSERT_FALSE(service(google).destination);
    pane().setDetail(google, QStringLiteral("Family album"));
    EXPECT_FALSE(service(google).destination);

    pane().setDestination(nas, QString());
    // A cleared field is stored as a present, empty text. The ASSERT also guards the dereference
    // on the next line.
    ASSERT_TRUE(service(nas).destination);
    EXPECT_EQ(*service(nas).destination, "");

    // The index selects an entry of the format picker. Going back to entry 0 stores the text
    // \"Original\" and does not clear the format.
    pane().setFormat(google, 1);
    EXPECT_EQ(service(google).outputFormat, "MP4");
    pane().setFormat(google, 0);
    EXPECT_EQ(service(google).outputFormat, "Original");

    pane().setMedia(google, QStringLiteral("RAW"), false);
    EXPECT_EQ(service(google).acceptedMedia, (std::set<MediaKind>{MediaKind::photo, MediaKind::video}));
}

TEST_F(PresenterTest, FirstRunBoxFollowsSetupAndWarnings)
{
    EXPECT_TRUE(pane().showsFirstRunBox());
    // Compares two answers about the same state, so it holds whether or not the fixture's
    // configuration has warnings.
    EXPECT_EQ(pane().canCompleteSetup(), store->configurationWarnings().isEmpty());
}

TEST_F(PresenterTest, VideoProcessingReadsWithoutWritingAndStoresWhatIsTyped)
{
    AppStore& s = start();
    // Clears both optionals, so that the getters below have to fall back to defaults.
    s.updateConfiguration([](AppConfiguration& c) {
        c.transcodeIncompatibleVideos.reset();
        c.transcodeDestination.reset();
    });
    VideoProcessingPresenter video(s, files);
    EXPECT_FALSE(video.enabled());
    EXPECT_EQ(video.destination(), "~/Movies/Kelvarro/Compatibility Videos");
    EXPECT_EQ(video.example(),
              "Example: " + home() + "/Movies/Kelvarro/Compatibility Videos/My Device/2026/08/VID_0001.mp4");
    // Showing the defaults must not store them: both settings are still absent after the reads
    // above.
    EXPECT_FALSE(s.configuration().transcodeIncompatibleVideos);
    EXPECT_FALSE(s.configuration().transcodeDestination);

    video.setDestination(QString());
    // An optional without a value never equals a QString, so this also proves that the empty text
    // was stored and not dropped.
    EXPECT_EQ(s.configuration().transcodeDestination, QString());
    EXPECT_EQ(video.destination(), "");
    // An empty destination adds nothing in front, so the example path begins at its own slash.
    EXPECT_EQ(video.example(), "Example: /My Device/2026/08/VID_0001.mp4");

    video.setEnabled(true);
    EXPECT_TRUE(video.enabled());
    video.setEnabled(false);
    // Switching off stores an explicit false, which differs from the absent value the test began
    // with.
    EXPECT_EQ(s.configuration().transcodeIncompatibleVideos, false);
}

TEST_F(PresenterTest, DestinationExamplesFollowTheFields)
{
    AppStore& s = start();
    DestinationsPresenter rules(s, clock);
    ASSERT_EQ(rules.rowCount(), 4);
    QStringList titles;
    for (int i = 0; i < 4; ++i)
        titles << rules.data(rules.index(i), DestinationsPresenter::TitleRole).toString();
    EXPECT_EQ(titles, (QStringList{"Photos", "RAW", "Video", "Other"}));

    rules.setPathTemplate(0, QStringLiteral("{year}/{month}/{day}"));
    // Takes the date in the clock's own time zone, since near midnight the day can differ from
    // that in UTC.
    const QDate today = clock.now().toTimeZone(clock.timeZone()).date();
    // The day is padded to two digits: on the 7th the example has to end in \"/07\".
    EXPECT_TRUE(rules.data(rules.index(0), DestinationsPresenter::ExampleRole)
                    .toString()
                    .endsWith(QStringLiteral("/%1").arg(today.day(), 2, 10, QLatin1Char('0'))));

    // Model rows and stored destinations share their index, so row 1 is destinations[1]. A
    // disabled rule stays listed and is only dimmed.
    rules.setEnabled(1, false);
    EXPECT_DOUBLE_EQ(rules.data(rules.index(1), DestinationsPresenter::OpacityRole).toDouble(), 0.55);
    EXPECT_FALSE(s.configuration().destinations[1].enabled);

    rules.setRoot(2, QStringLiteral("/srv/video"));
    EXPECT_TRUE(rules.data(rules.index(2), DestinationsPresenter::ExampleRole).toString().startsWith("/srv/video/"));
}
