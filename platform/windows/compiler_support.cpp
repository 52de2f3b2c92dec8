// What C++ code compiled without a runtime may still refer to. Abstract interface classes put this
// routine in the slots of their pure operations; it is reached only through a broken object, so the
// process stops at once rather than run on.
extern "C" void __cxa_pure_virtual() {
    __builtin_trap();
}
