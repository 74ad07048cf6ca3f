# Sourced by the scripts that run the sanitizer build: how the sanitizers
# report, the same for every run.
#
# fast_unwind_on_malloc=0: whole stacks for every allocation. Qt is built
# without frame pointers, so the fast unwinder stops at the first Qt frame,
# and a leak's stack can't show whose it is; the suppressions need to see
# that (tests/lsan.supp). It costs the tests no measurable time.
#
# verify_asan_link_order=0: some tests preload a stand-in for a libc function
# (tests/fake_resolver.cpp), which then comes before the sanitizer's runtime.
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:fast_unwind_on_malloc=0:verify_asan_link_order=0
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
