#pragma once

#include "model/Configuration.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kelvarro::settings {

// The services page lists every service but the compatibility copies, lowest priority first;
// services of equal priority keep their configuration order.
QList<ServiceConfiguration> orderedForPage(const QList<ServiceConfiguration>& services);

// The first position in the configuration (not the page order) holding the id.
std::optional<int> configurationIndex(const QList<ServiceConfiguration>& services, const QUuid& id);

// Drags between rows carry this format only; a drag carrying anything else is not ours.
inline constexpr const char* kServiceDragFormat = "application/x-kelvarro-service-id";

// The text a row hands to a drag: the id in upper-case text form, or nothing for the local
// archive, whose row cannot be dragged.
std::optional<QString> dragPayload(const ServiceConfiguration& service);

// Which move a drag entering a row asks of the store, if any: only a drag that carries this
// pane's own payload naming the service the pane is dragging, entering another service's row.
struct ServiceMove {
    QUuid dragged;
    QUuid target;
};
std::optional<ServiceMove> moveOnEnter(const std::optional<QUuid>& draggedServiceID, const QUuid& target,
                                       const QStringList& formats, const QString& payload);

// One entry of the "Add Service" menu; QML reads all but the kind.
struct AddServiceItem {
    Q_GADGET
    QML_VALUE_TYPE(addServiceItem)
    Q_PROPERTY(QString section MEMBER section)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString icon MEMBER icon)
public:
    QString section;
    QString title;
    QString icon;
    ServiceKind kind;
};
const QList<AddServiceItem>& addServiceItems();

} // namespace kelvarro::settings
