#pragma once

// How long a test waits for work it started: far above what a busy machine, or a build with sanitizers, takes. A
// wait ends as soon as its condition holds, so a passing run costs nothing by it.
constexpr int kWorkTimeoutMs = 60000;
