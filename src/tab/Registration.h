#pragma once

#include <functional>
#include <utility>

namespace Pemrox {

// Keeps one registration (a slash word, a hook) alive; destroying or resetting
// it takes the registration back. Move-only; the owner holds it as a member,
// so what it registered lives exactly as long as the owner. The release
// function must be safe to call after the table it registered in is gone.
class Registration final
{
public:
    Registration() = default;
    explicit Registration(std::function<void()> release)
        : m_release(std::move(release))
    {
    }
    Registration(Registration &&other) noexcept
        : m_release(std::exchange(other.m_release, {}))
    {
    }
    Registration &operator=(Registration &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_release = std::exchange(other.m_release, {});
        }
        return *this;
    }
    Registration(const Registration &) = delete;
    Registration &operator=(const Registration &) = delete;
    ~Registration() { reset(); }

    void reset()
    {
        if (auto release = std::exchange(m_release, {}))
            release();
    }
    bool isActive() const { return bool(m_release); }

private:
    std::function<void()> m_release;
};

} // namespace Pemrox
