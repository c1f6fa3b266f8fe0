#include "util/BuildInfo.h"

#ifndef APP_VERSION
#define APP_VERSION ""
#endif
#ifndef VELLORAN_BUILD_NUMBER
#define VELLORAN_BUILD_NUMBER ""
#endif

namespace {
struct Override {
    bool active = false;
    std::optional<QString> version;
    std::optional<QString> build;
};

Override &override_()
{
    static Override o;
    return o;
}

std::optional<QString> nonEmpty(const QString &s)
{
    return s.isEmpty() ? std::nullopt : std::optional<QString>(s);
}
} // namespace

namespace BuildInfo {

std::optional<QString> version()
{
    if (override_().active)
        return override_().version;
    return nonEmpty(QStringLiteral(APP_VERSION));
}

std::optional<QString> build()
{
    if (override_().active)
        return override_().build;
    return nonEmpty(QStringLiteral(VELLORAN_BUILD_NUMBER));
}

void setForTesting(std::optional<QString> version, std::optional<QString> build)
{
    override_() = {true, std::move(version), std::move(build)};
}

void resetForTesting()
{
    override_() = {};
}

} // namespace BuildInfo
