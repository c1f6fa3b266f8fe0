// The state of the "App updates" section: one phase and what it shows. The
// section's QML only binds to it; a section made anew starts at idle.
#pragma once

#include "MacUpdater.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class UpdateSectionModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // "idle", "checking", "upToDate", "available", "working" or "failed".
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    // The offer's version and build (available phase only).
    Q_PROPERTY(QString version READ version NOTIFY changed)
    Q_PROPERTY(QString build READ build NOTIFY changed)
    // The phase's line: the result, the offer, the working or the failure text.
    Q_PROPERTY(QString text READ text NOTIFY changed)
    // The caption under the check button, naming the update host in force.
    Q_PROPERTY(QString caption READ caption CONSTANT)

public:
    enum class Phase { Idle, Checking, UpToDate, Available, Working, Failed };

    explicit UpdateSectionModel(QObject *parent = nullptr);

    QString phase() const;
    Phase phaseValue() const { return m_phase; }
    QString version() const;
    QString build() const;
    QString text() const;
    QString caption() const { return m_caption; }

    // Each starts one task and returns at once.
    Q_INVOKABLE void check();
    Q_INVOKABLE void install();

signals:
    void changed();

private:
    QCoro::Task<> runCheck();
    QCoro::Task<> runInstall(MacUpdater::Manifest manifest);
    void setPhase(Phase phase, QString text = {});

    Phase m_phase = Phase::Idle;
    QString m_text;
    MacUpdater::Manifest m_offer;
    QString m_caption;
};
