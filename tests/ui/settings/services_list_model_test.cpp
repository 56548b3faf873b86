/*
 * Checks that the services list model turns each new service list into small row changes instead
 * of a rebuild. The fixture feeds the model from a callback that reads the test's own table of
 * status texts, so a test can change what a row says without touching the services. Each test
 * fills the model with the default services first, then edits the list or the table, calls update
 * again and compares signals and role values. Signal spies start after that first fill, so its
 * inserts are not counted.
 */
#include "ui/settings/ServicesListModel.h"

#include "platform/Uuid.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kelvarro;
using namespace kelvarro::settings;

namespace {

struct ModelFixture : ::testing::Test {
    // Must stay declared above the model, whose callback reads it: members are built in order and
    // destroyed in reverse.
    QHash<QUuid, QString> lines;
    ServicesListModel model{[this](const ServiceConfiguration& service) {
        ServiceRowFacts facts;
        facts.service = service;
        facts.statusLine = lines.value(service.id, QStringLiteral("Operational · catch-up available"));
        return facts;
    }};
    // Follows the model's signals throughout and aborts the run on an inconsistent one, so even
    // tests without spies check the row bookkeeping.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    QList<ServiceConfiguration> services = ServiceConfiguration::defaults();

    QStringList names() const
    {
        QStringList out;
        for (int i = 0; i < model.rowCount(); ++i)
            out << model.data(model.index(i), ServicesListModel::NameRole).toString();
        return out;
    }
    // Gives an index into services, not a model row, or -1 when the kind is absent.
    int find(ServiceKind kind) const
    {
        for (int i = 0; i < services.size(); ++i) {
            if (services[i].kind == kind)
                return i;
        }
        return -1;
    }
};

} // namespace

TEST_F(ModelFixture, ReordersAsMovesAndKeepsRowsOfUnchangedServices)
{
    model.update(services);
    ASSERT_EQ(model.rowCount(), 7);

    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    // NeoFinder second, everything after it one further down.
    QList<ServiceConfiguration> reordered;
    // Only the priorities change while the list keeps its old sequence, so the new row order must
    // come from sorting by priority.
    for (ServiceConfiguration service : services) {
        if (service.kind == ServiceKind::neofinder)
            service.priority = 1;
        else if (service.kind != ServiceKind::localStorage)
            service.priority += 1;
        reordered.append(service);
    }
    model.update(reordered);
    EXPECT_EQ(names(), (QStringList{"Local Device Archive", "NeoFinder", "Primary NAS Archive", "YouTube Video Backup",
                                    "Google Photos", "Flickr", "Apple Photos"}));
    // NeoFinder goes from row 6 to row 1 in a single move; the rows it passes shift down without
    // signals of their own.
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(inserted.count() + removed.count() + reset.count(), 0);
}

TEST_F(ModelFixture, AddedAndRemovedServicesAreInsertsAndRemoves)
{
    model.update(services);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy count(&model, &ServicesListModel::countChanged);

    ServiceConfiguration s3;
    s3.id = makeUuid();
    s3.kind = ServiceKind::s3;
    s3.name = QStringLiteral("Amazon S3");
    s3.priority = 8;
    services.append(s3);
    services.removeAt(find(ServiceKind::flickr));
    model.update(services);

    EXPECT_EQ(names(), (QStringList{"Local Device Archive", "Primary NAS Archive", "YouTube Video Backup",
                                    "Google Photos", "Apple Photos", "NeoFinder", "Amazon S3"}));
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(count.count(), 0); // one in, one out

    // The last entry is still Amazon S3, so seven rows become six and countChanged fires for the
    // first time.
    services.removeLast();
    model.update(services);
    EXPECT_EQ(count.count(), 1);
}

TEST_F(ModelFixture, RolesAreRecomputedOnEveryUpdate)
{
    model.update(services);
    const QUuid nas = services[find(ServiceKind::storage)].id;
    const QModelIndex nasRow = model.index(1);
    EXPECT_EQ(model.data(nasRow, ServicesListModel::ServiceIdRole).toString(), uuidString(nas));
    EXPECT_EQ(model.data(nasRow, ServicesListModel::StatusToneRole).toString(), "green");

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The services stay identical and only the callback's answer differs, so an update that
    // skipped equal configurations would fail here.
    lines[nas] = QStringLiteral("Failed · The destination is not mounted or writable: /Volumes/NAS");
    model.update(services);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(model.data(nasRow, ServicesListModel::StatusLineRole).toString(), lines[nas]);
    // The status text is the only fact that changed, so tone and icon must follow from it.
    EXPECT_EQ(model.data(nasRow, ServicesListModel::StatusToneRole).toString(), "orange");
    EXPECT_EQ(model.data(nasRow, ServicesListModel::StatusIconRole).toString(), "exclamationmark.triangle.fill");

    // An absent optional text reads as the empty text without becoming one.
    EXPECT_EQ(model.data(model.index(0), ServicesListModel::RemoteLocationRole).toString(), "");
}
