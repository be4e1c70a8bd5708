#pragma once

#include <memory>
#include <string>
#include <utility>

namespace engine {

/// Anything the engine can destroy: nodes, components, meshes, materials, textures, render targets.
/// A destroyed object answers `IsAlive() == false`; `Weak<T>` lets others ask that safely after the
/// object's memory is gone.
class Object {
public:
    explicit Object(std::string name = {}) : _name(std::move(name)) {}
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    const std::string& Name() const { return _name; }
    void SetName(std::string name) { _name = std::move(name); }

    bool IsAlive() const { return _life->alive; }
    /// Destroy was asked for; the object goes at the end of the frame (nodes, components) or at once
    /// (assets: their GPU data are freed and they draw nothing from then on).
    bool IsDestroying() const { return _life->destroying; }

    /// Destroys nodes and components at the end of the frame, assets at once. Safe on nullptr and
    /// on an object that is already going.
    static void Destroy(Object* object);

protected:
    /// Called once by `Destroy`; nodes and components queue themselves, assets free their data.
    virtual void OnDestroyRequested() { MarkDead(); }
    void MarkDead() { _life->alive = false; }

private:
    template <typename T> friend class Weak;
    struct Life {
        bool alive = true;
        bool destroying = false;
    };

    std::string _name;
    std::shared_ptr<Life> _life = std::make_shared<Life>();
};

/// A handle that answers whether its object still lives; `Get()` is nullptr once it has been destroyed.
template <typename T> class Weak {
public:
    Weak() = default;
    Weak(T* object)
        : _object(object), _life(object ? object->_life : nullptr) {} // NOLINT: implicit by design
    Weak(T& object) : Weak(&object) {}                                // NOLINT
    template <typename U> Weak(const Weak<U>& other) : _object(other._object), _life(other._life) {} // NOLINT

    T* Get() const { return _life && _life->alive ? _object : nullptr; }
    bool IsAlive() const { return Get() != nullptr; }
    explicit operator bool() const { return IsAlive(); }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    void Reset() { *this = Weak(); }
    bool operator==(const Weak& other) const { return Get() == other.Get(); }
    bool operator==(const T* other) const { return Get() == other; }

private:
    template <typename U> friend class Weak;
    T* _object = nullptr;
    std::shared_ptr<const Object::Life> _life;
};

} // namespace engine
