// A module adds one area of the server: its routes, control routes, seed part,
// data-file section and reactions to stored messages (the agent runner is one).
#pragma once

#include <QJsonObject>
#include <QString>

namespace localserver {

class Service;
struct Message;

class Module {
public:
    explicit Module(Service &s) : s(s) {}
    virtual ~Module() = default;
    virtual QString name() const = 0;
    virtual void install() = 0;                // routes on s.router / s.controlRouter
    virtual void seedDemo() {}
    virtual QJsonObject save() const { return {}; }
    virtual void load(const QJsonObject &) {}
    virtual void reset() {}
    virtual void messageStored(const Message &) {}

protected:
    Service &s;
};

} // namespace localserver
