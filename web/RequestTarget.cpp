#include "RequestTarget.h"

#include <QByteArrayList>

namespace {

bool isDotSegment(const QByteArray &segment)
{
    const QByteArray lower = segment.toLower();
    return lower == "." || lower == ".." || lower == "%2e" || lower == "%2e%2e" || lower == ".%2e" || lower == "%2e.";
}

} // namespace

int RequestTargetFault(const QByteArray &target)
{
    if (target.size() > longestTarget)
        return 414;
    const qsizetype question = target.indexOf('?');
    const QByteArray path = question < 0 ? target : target.left(question);
    if (question >= 0 && target.mid(question + 1).count('&') + 1 > mostParameters)
        return 414;
    for (const char c : target) {
        if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f')
            return 400;
    }
    const QByteArray lowerPath = path.toLower();
    for (const char *encoded : {"%00", "%2f", "%5c"}) {
        if (lowerPath.contains(encoded))
            return 400;
    }
    if (!path.startsWith('/'))
        return 400;
    for (const QByteArray &segment : path.split('/')) {
        if (isDotSegment(segment))
            return 400;
    }
    return 0;
}
