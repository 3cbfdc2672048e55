// Counts heap allocations while the count's window is open, by the scope of
// the thread that makes them (dialcam's own code, or inside the camera, the
// encoder, the window toolkit or the dial drawing calls). malloc and its
// relatives are replaced for the whole process (glibc allows that) and
// forward to glibc's own allocator; operator new is replaced too, so that an
// allocation by new is counted once and its caller can be told.
#include <dlfcn.h>
#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "bench/bench_hooks.h"

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *pointer, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *pointer);
}

// Allocations at least this large are image buffers (a 640 by 480 frame
// has 921600 bytes): counted apart, whoever makes them.
enum { IMAGE_SIZED_BYTES = 100000 };
enum { MAX_OWN_SITES = 16 };

static std::atomic<int> windowOpen{0};
static std::atomic<uint64_t> countByScope[BENCH_SCOPE_COUNT];
static std::atomic<uint64_t> imageSizedByScope[BENCH_SCOPE_COUNT];
static std::atomic<uint64_t> writesInWindow{0};
static std::atomic<int64_t> windowOpenedUs{0};
static std::atomic<int64_t> windowClosedUs{0};

// Where dialcam's own allocations come from: return addresses, to be named
// with addr2line.
static std::atomic<uintptr_t> ownSites[MAX_OWN_SITES];
static std::atomic<uint64_t> ownSiteCounts[MAX_OWN_SITES];

static void AllocCount_noteSite(uintptr_t site)
{
    for (int i = 0; i < MAX_OWN_SITES; i++) {
        uintptr_t expected = 0;
        if (ownSites[i].load() == site || ownSites[i].compare_exchange_strong(expected, site)) {
            if (ownSites[i].load() == site) {
                ownSiteCounts[i].fetch_add(1);
                return;
            }
        }
    }
}

static inline void AllocCount_note(size_t size, void *caller)
{
    if (windowOpen.load(std::memory_order_relaxed) == 0)
        return;
    int scope = benchScope;
    countByScope[scope].fetch_add(1, std::memory_order_relaxed);
    if (size >= IMAGE_SIZED_BYTES)
        imageSizedByScope[scope].fetch_add(1, std::memory_order_relaxed);
    if (scope == BENCH_SCOPE_OWN)
        AllocCount_noteSite((uintptr_t)caller);
}

void AllocCount_setWindowOpen(int open)
{
    if (open && windowOpen.load() == 0) {
        windowOpenedUs.store(Bench_nowUs());
        windowOpen.store(1);
    } else if (!open && windowOpen.load() == 1) {
        windowOpen.store(0);
        windowClosedUs.store(Bench_nowUs());
    }
}

void AllocCount_noteWrite(void)
{
    if (windowOpen.load(std::memory_order_relaxed))
        writesInWindow.fetch_add(1);
}

void AllocCount_print(FILE *stream)
{
    static const char *const names[BENCH_SCOPE_COUNT] = {"own", "camera", "encoder", "window", "dials", "foreign"};
    fprintf(stream, "# alloc-window-us %lld\n", (long long)(windowClosedUs.load() - windowOpenedUs.load()));
    fprintf(stream, "# alloc-window-writes %llu\n", (unsigned long long)writesInWindow.load());
    for (int scope = 0; scope < BENCH_SCOPE_COUNT; scope++)
        fprintf(stream, "# alloc %s %llu image-sized %llu\n", names[scope],
                (unsigned long long)countByScope[scope].load(), (unsigned long long)imageSizedByScope[scope].load());
    // Named by the nearest exported symbol; code of the program itself
    // shows as the executable (name it with addr2line and the offset).
    for (int i = 0; i < MAX_OWN_SITES && ownSites[i].load() != 0; i++) {
        Dl_info info;
        memset(&info, 0, sizeof info);
        dladdr((void *)ownSites[i].load(), &info);
        uintptr_t base = (uintptr_t)info.dli_fbase;
        fprintf(stream, "# alloc-own-site %s+0x%lx(%s) %llu\n", info.dli_fname ? info.dli_fname : "?",
                (unsigned long)(ownSites[i].load() - base), info.dli_sname ? info.dli_sname : "?",
                (unsigned long long)ownSiteCounts[i].load());
    }
}

extern "C" {

void *malloc(size_t size)
{
    AllocCount_note(size, __builtin_return_address(0));
    return __libc_malloc(size);
}

void *calloc(size_t count, size_t size)
{
    AllocCount_note(count * size, __builtin_return_address(0));
    return __libc_calloc(count, size);
}

void *realloc(void *pointer, size_t size)
{
    AllocCount_note(size, __builtin_return_address(0));
    return __libc_realloc(pointer, size);
}

void free(void *pointer)
{
    __libc_free(pointer);
}

void *memalign(size_t alignment, size_t size)
{
    AllocCount_note(size, __builtin_return_address(0));
    return __libc_memalign(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size)
{
    AllocCount_note(size, __builtin_return_address(0));
    return __libc_memalign(alignment, size);
}

int posix_memalign(void **result, size_t alignment, size_t size)
{
    AllocCount_note(size, __builtin_return_address(0));
    void *pointer = __libc_memalign(alignment, size);
    if (pointer == nullptr)
        return ENOMEM;
    *result = pointer;
    return 0;
}

}  // extern "C"

static void *AllocCount_new(size_t size, void *caller)
{
    AllocCount_note(size, caller);
    void *pointer = __libc_malloc(size == 0 ? 1 : size);
    return pointer;
}

void *operator new(size_t size)
{
    void *pointer = AllocCount_new(size, __builtin_return_address(0));
    if (pointer == nullptr)
        throw std::bad_alloc();
    return pointer;
}

void *operator new[](size_t size)
{
    void *pointer = AllocCount_new(size, __builtin_return_address(0));
    if (pointer == nullptr)
        throw std::bad_alloc();
    return pointer;
}

void *operator new(size_t size, const std::nothrow_t &) noexcept
{
    return AllocCount_new(size, __builtin_return_address(0));
}

void *operator new[](size_t size, const std::nothrow_t &) noexcept
{
    return AllocCount_new(size, __builtin_return_address(0));
}

void operator delete(void *pointer) noexcept { __libc_free(pointer); }
void operator delete[](void *pointer) noexcept { __libc_free(pointer); }
void operator delete(void *pointer, size_t) noexcept { __libc_free(pointer); }
void operator delete[](void *pointer, size_t) noexcept { __libc_free(pointer); }
void operator delete(void *pointer, const std::nothrow_t &) noexcept { __libc_free(pointer); }
void operator delete[](void *pointer, const std::nothrow_t &) noexcept { __libc_free(pointer); }
