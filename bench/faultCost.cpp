// How long this machine takes to fault in a fresh page, right now. Allocation-heavy phases scale
// with it, the floor's streaming does not, so it explains much of the drift of the round-trip ratios.
//
// usage: bench_fault_cost      prints microseconds per 4 KiB page

#include <chrono>
#include <cstdio>
#include <sys/mman.h>

int main()
{
    constexpr size_t bytes = size_t(128) << 20;
    constexpr size_t page = 4096;
    const auto start = std::chrono::steady_clock::now();
    auto *memory = static_cast<volatile char *>(
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (memory == MAP_FAILED)
        return 1;
    for (size_t offset = 0; offset < bytes; offset += page)
        memory[offset] = 1;
    const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%.2f\n", elapsed.count() / double(bytes / page));
    return 0;
}
