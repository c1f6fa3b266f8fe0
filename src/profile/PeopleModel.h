// The people screen's list: every known user but the signed-in one and the
// agent, in the store's order, filtered by the search text (on the name only),
// each with its presence and second line.
#pragma once

#include "UserRowsModel.h"

class PeopleModel : public UserRowsModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)

public:
    // What the row's second line shows.
    enum SecondKind { NoLine = 0, Online, Address, LastSeen };
    Q_ENUM(SecondKind)

    explicit PeopleModel(QObject *parent = nullptr);

    QString search() const { return m_search; }
    void setSearch(const QString &search);

    // The query of a search text: its blanks trimmed, lower-cased.
    static QString queryOf(const QString &search);
    // Whether a user stays in the list: not `me`, not the agent, its lower-cased
    // name holding the query.
    static bool listed(const User &user, std::optional<qint64> meId, std::optional<qint64> agentId,
                       const QString &query);
    // The second line of a user's row (the text and its kind); `online` as the
    // store reports it, `presence` the store's presence text of the user.
    static std::pair<SecondKind, QString> secondLine(const User &user, bool online, const QString &presence);
    // When the "Last seen" text of a sighting at `lastSeen` next reads
    // differently, seen at `now` (both ms since the epoch): at the next whole
    // second, minute, hour or day of its age; an age of a week or more (whose
    // text turns on calendar months) is looked at again hourly.
    static qint64 nextTextChange(qint64 lastSeen, qint64 now);

signals:
    void searchChanged();

protected:
    std::vector<UserRow> build() const override;
    UserRow rowFor(const User &user) const override;
    bool followsPresence() const override { return true; }
    void flushed() override;

private:
    void connectCache();
    // Re-reads the rows whose "Last seen" text is due to change, on the clock.
    void clockCheck(qint64 due);

    QString m_search;
    // Every user's row as last read, so a search keystroke only filters. Emptied by
    // any change of the store that a row reads.
    mutable QHash<qint64, UserRow> m_cache;
    // The users whose row shows a "Last seen" text (shown or cached), and when
    // that text next changes.
    mutable QHash<qint64, qint64> m_due;
    mutable qint64 m_earliest = 0;  // the earliest due time read since the last pass
    qint64 m_checkAt = 0;           // when the waiting clock check runs (0: none)
};
