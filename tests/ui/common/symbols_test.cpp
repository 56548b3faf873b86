/*
 * Ties the symbol names written in the UI sources to the symbol table and its icons.
 * symbolsInViews() reads the source tree at run time and collects names by pattern; the test then
 * requires the collected symbols to be known and the known ones to resolve to an icon path.
 */
#include "ui/common/SymbolTable.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace kelvarro::ui {
namespace {

// Every symbol name written in a view: `symbol: "…"`, `icon: "…"` and the symbols the C++
// presenters hand to the views.
QSet<QString> symbolsInViews()
{
    QSet<QString> names;
    static const QRegularExpression assignment(QString::fromLatin1(R"re((?:symbol|icon)\s*:\s*"([a-z0-9.]+)")re"));
    // A C++ literal must contain a dot to count, as "checkmark.circle.fill" does. A dotless name
    // such as "photo" is passed over, because it cannot be told from an ordinary word; in QML the
    // property name before it settles that.
    static const QRegularExpression literal(
        QString::fromLatin1(R"re(QStringLiteral\("([a-z0-9]+(?:\.[a-z0-9]+)+)"\))re"));
    QDirIterator files(QStringLiteral(KELVARRO_SOURCE_DIR "/src/ui"),
                       {QStringLiteral("*.qml"), QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        const auto& pattern = path.endsWith(QStringLiteral(".qml")) ? assignment : literal;
        for (auto match = pattern.globalMatch(text); match.hasNext();)
            names.insert(match.next().captured(1));
    }
    return names;
}

TEST(SymbolTable, EverySymbolAViewNamesHasAnInstalledIcon)
{
    const QSet<QString> used = symbolsInViews();
    // A wrong source path would yield an empty set, and the loop below would then pass without
    // checking anything.
    ASSERT_GT(used.size(), 20);
    const QStringList known = knownSymbols();
    for (const QString& name : used) {
        if (name.startsWith(QStringLiteral("ui.")) || name.contains(QStringLiteral("qml")))
            continue; // not a symbol: a path or a file name
        EXPECT_TRUE(known.contains(name)) << name.toStdString();
    }
    for (const QString& name : known) {
        const QString path = symbolIconPath(name);
        EXPECT_FALSE(path.isEmpty()) << name.toStdString() << " → " << symbolIconFile(name).toStdString();
    }
    EXPECT_TRUE(symbolIconPath(QStringLiteral("no.such.symbol")).isEmpty());
}

} // namespace
} // namespace kelvarro::ui
