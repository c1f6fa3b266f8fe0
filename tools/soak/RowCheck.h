// The rows a conversation shows against the server's history of it.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct ShownRow {
    qint64 id = 0;  // 0 or below: an unsent copy (not compared)
    QString text;
    bool edited = false;
};

struct StoredMessage {
    qint64 id = 0;
    QString text;
    bool edited = false;
};

struct RowTally {
    qint64 compared = 0;  // server messages in the shown range
    qint64 lost = 0;      // stored in the shown range, not shown
    qint64 doubled = 0;   // shown more than once
    qint64 stale = 0;     // shown with another text or edited mark than stored
    qint64 phantom = 0;   // shown, not stored (deleted, or never stored)
    QStringList notes;
    bool clean() const { return lost == 0 && doubled == 0 && stale == 0 && phantom == 0; }
};

// Adds conversation `chat`'s differences to `t`. The shown range runs from the
// oldest shown message to the newest stored one: older pages need not be loaded.
// No shown message at all while the server holds some counts each of its newest
// `page` messages as lost.
void compareRows(RowTally &t, qint64 chat, const QList<ShownRow> &shown, const QList<StoredMessage> &stored,
                 int page = 50);
