// Making a Qt object owned by its parent: built in a unique_ptr, handed to the parent.
#pragma once

#include <memory>
#include <utility>

namespace platform::qt {

// T's constructor takes the parent as its last argument; the parent frees the child.
template <class T, class P, class... Args>
T* MakeChild(P* parent, Args&&... args)
{
    auto child = std::make_unique<T>(std::forward<Args>(args)..., parent);
    return child.release();
}

} // namespace platform::qt
