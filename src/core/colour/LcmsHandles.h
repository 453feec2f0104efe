#pragma once

#include <lcms2.h>
#include <memory>
#include <type_traits>

// Little CMS contexts, profiles and transforms held by smart pointers that release them.
struct TLcmsContextDeleter {
    void operator()(cmsContext ctx) const { cmsDeleteContext(ctx); }
};
struct TLcmsProfileDeleter {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct TLcmsTransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using ContextPtr = std::unique_ptr<std::remove_pointer_t<cmsContext>, TLcmsContextDeleter>;
using ProfilePtr = std::unique_ptr<void, TLcmsProfileDeleter>;
using TransformPtr = std::unique_ptr<void, TLcmsTransformDeleter>;
