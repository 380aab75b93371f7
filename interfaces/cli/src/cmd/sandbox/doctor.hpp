#pragma once
// `sandbox doctor`: settings that widen what a mode's tools may do beyond its intent, or leave
// the container back end under-specified. Reads only.
#include <chrono>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "json/fwd.hpp"

namespace zovane::cli::cmd::sandbox {

struct DoctorFinding {
    std::string mode;  // "global" for the back end, else the mode's name
    std::string title;
    std::string message;
    std::string suggestion;
};

struct SandboxDoctorResponse {
    std::vector<DoctorFinding> findings;
};

// How long `docker --version` may take before it is killed and docker counts as unavailable.
inline constexpr std::chrono::milliseconds docker_probe_timeout{std::chrono::seconds(10)};

// The report (text, or JSON with "--json") for the words after "doctor".
std::string render_doctor(const std::filesystem::path& root, std::span<const std::string> words,
                          std::chrono::milliseconds docker_timeout = docker_probe_timeout);

}  // namespace zovane::cli::cmd::sandbox

ZOVANE_JSON_DECLARE(zovane::cli::cmd::sandbox::DoctorFinding);
ZOVANE_JSON_DECLARE(zovane::cli::cmd::sandbox::SandboxDoctorResponse);
