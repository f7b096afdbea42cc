#pragma once

#include <utility>

// A service every caller reaches through current(): the real one, which Service itself is, or one a test
// installs in its place. An installed service that is destroyed goes back to the real one.
template <typename Service> class ReplaceableService
{
public:
    ReplaceableService(const ReplaceableService &) = delete;
    ReplaceableService &operator=(const ReplaceableService &) = delete;

    // The service in use: the installed one, or the real one.
    static Service &current()
    {
        static Service real;
        return s_installed ? static_cast<Service &>(*s_installed) : real;
    }
    // Does not take ownership; nullptr goes back to the real one. Returns the service installed before.
    static Service *install(Service *service)
    {
        return static_cast<Service *>(std::exchange(s_installed, service));
    }

protected:
    ReplaceableService() = default;
    ~ReplaceableService()
    {
        if (s_installed == this)
            s_installed = nullptr;
    }

private:
    static inline ReplaceableService *s_installed = nullptr;
};
