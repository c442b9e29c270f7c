#pragma once

// Package records as tuples of their members, so that tests compare them member by member and
// gtest prints the difference.

#include <tuple>

#include "types/Package.h"

inline auto members(const nix::type::PackageHeader& h) {
    return std::tuple(h.name, h.version, h.release, h.epoch, h.architecture, h.type,
                      h.name_sep_epoch, h.epoch_sep_version, h.version_sep_release,
                      h.release_sep_architecture, h.architecture_sep_type);
}

inline auto members(const nix::type::Package& p) {
    return std::tuple_cat(members(static_cast<const nix::type::PackageHeader&>(p)),
                          std::tuple(p.packageName, p.category, p.description, p.publisher,
                                     p.installDate, p.buildDate, p.size, p.hash, p.license));
}
