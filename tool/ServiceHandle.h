// Ownership of the audio service's objects: each comes from a static create
// and goes back through the static destroy of its class (Owner; for the
// setting's source, SPAudioSetting), never through delete.
#pragma once

#include <memory>

template <typename T, typename Owner = T>
struct ServiceDestroy {
    void operator()(T* object) const { Owner::destroy(object); }
};

template <typename T, typename Owner = T>
using ServiceHandle = std::unique_ptr<T, ServiceDestroy<T, Owner>>;
