#pragma once

#include "ui/settings/ServiceRowRules.h"

#include <QAbstractListModel>
#include <QList>

#include <functional>

namespace kelvarro::settings {

// The rows of the services page: every service but the compatibility copies in priority order,
// each with the texts and states of its row. `update` recomputes everything and reports
// inserts, removes and moves as such, so a row being dragged keeps its delegate while the list
// reorders under it.
class ServicesListModel final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        ServiceIdRole = Qt::UserRole + 1,
        KindRole,
        NameRole,
        DetailRole,
        IsEnabledRole,
        IsRequiredRole,
        IsArchiveRole,
        IsGooglePhotosRole,
        HandleIconRole,
        HandleTooltipRole,
        RequiredTooltipRole,
        KindIconRole,
        StatusLineRole,
        StatusIconRole,
        StatusToneRole,
        OperationalRole,
        CanCatchUpRole,
        RunningRole,
        CanResumeRole,
        DeletionBlockedRole,
        ShowsActionRole,
        ActionLabelRole,
        ActionIconRole,
        ActionHelpRole,
        ActionEnabledRole,
        KindNoteRole,
        KindNoteIconRole,
        ShowsDestinationRole,
        DestinationRole,
        ShowsRemoteRole,
        RemoteLabelRole,
        RemotePlaceholderRole,
        RemoteLocationRole,
        AcceptedMediaRole,
        ShowsOutputRole,
        FormatIndexRole,
        TranscodeEnabledRole,
        ShowsVisibilityRole,
        ShowsWhyRequiredRole,
        RemovalTitleRole,
        CatchUpTitleRole,
        CatchUpConfirmLabelRole,
        CanAcceptDiskRole,
        DiskLineRole,
        RefusedChoiceRole,
        DiskQuestionTitleRole,
        DiskQuestionMessageRole,
    };

    using FactsSource = std::function<ServiceRowFacts(const ServiceConfiguration&)>;

    explicit ServicesListModel(FactsSource facts, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void update(const QList<ServiceConfiguration>& services);

signals:
    void countChanged();

private:
    FactsSource facts_;
    QList<ServiceRowFacts> rows_;
};

} // namespace kelvarro::settings
