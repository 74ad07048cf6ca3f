#pragma once

#include <QByteArray>

// What is wrong with a request's target as the client sent it, before any
// decoding: the status to answer with, or 0 when it may be routed.
// - 414 for a target longer than longestTarget, or with more than
//   mostParameters query parameters: no route takes more than a few;
// - 400 for a path with a space or a control character, an encoded NUL,
//   slash or backslash, or a "." or ".." segment, plain or encoded: once
//   decoded it could name another resource than the one it seems to.
int RequestTargetFault(const QByteArray &target);

constexpr qsizetype longestTarget = 2048;
constexpr qsizetype mostParameters = 32;
