// Address suggestions for a typed fragment of a postal address. The address
// completer of the profile editor drives one backend; results and failures
// come back as signals, possibly from another thread.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

struct AddressSuggestion {
    QString title;
    // The second line; may be empty.
    QString subtitle;
    bool operator==(const AddressSuggestion &) const = default;
};

class AddressSearchBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AddressSearchBackend() override = default;

    // Starts or refines a search for the fragment.
    virtual void setQueryFragment(const QString &fragment) = 0;
    // Stops a running search.
    virtual void cancel() = 0;

    using Factory = std::function<std::unique_ptr<AddressSearchBackend>()>;
    // A new backend: the installed factory's, else the open suggestion service's
    // (PhotonAddressSearch, OpenMapServices.h).
    static std::unique_ptr<AddressSearchBackend> make();
    // Tests swap the backend in; an empty factory restores the default.
    static void setFactoryForTesting(Factory factory);

signals:
    // All suggestions for the current fragment, in the service's order.
    void resultsReady(QList<AddressSuggestion> results);
    void failed();
};

// No suggestion service: it never answers.
class NullAddressSearch : public AddressSearchBackend {
    Q_OBJECT
public:
    using AddressSearchBackend::AddressSearchBackend;
    void setQueryFragment(const QString &fragment) override;
    void cancel() override;
};
