// A module-wide object that the runtime's clean-up never destroys. A module
// loaded at run time has its objects destroyed at exit before its unload
// hook runs; an object the hook still needs (or that another module's hook
// reaches through a call) is kept in a Lasting instead: its destructor never
// runs, so it stays whole until the process ends or the module is unmapped.
// Whoever keeps resources in it gives them back in the unload hook. At
// namespace scope, an object with a constant default constructor is
// constant-initialized, so it is ready before any code of the module runs.
#ifndef KV_PLATFORM_LASTING_H
#define KV_PLATFORM_LASTING_H

namespace kvPlatform {

template <class T> union Lasting {
    constexpr Lasting() : value() {}
    ~Lasting() {}
    Lasting(const Lasting &) = delete;
    Lasting &operator=(const Lasting &) = delete;

    T value;
};

} // namespace kvPlatform

#endif
