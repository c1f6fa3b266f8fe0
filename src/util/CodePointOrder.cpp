#include "util/CodePointOrder.h"

namespace CodePointOrder {

int compare(const QString &a, const QString &b)
{
    const QString na = a.normalized(QString::NormalizationForm_C);
    const QString nb = b.normalized(QString::NormalizationForm_C);
    // UTF-16 code unit order differs from scalar order once surrogates meet
    // code units above them (U+E000..U+FFFF), so compare whole code points.
    const auto ua = na.toUcs4();
    const auto ub = nb.toUcs4();
    const auto [ia, ib] = std::mismatch(ua.begin(), ua.end(), ub.begin(), ub.end());
    if (ia == ua.end())
        return ib == ub.end() ? 0 : -1;
    if (ib == ub.end())
        return 1;
    return *ia < *ib ? -1 : 1;
}

} // namespace CodePointOrder
