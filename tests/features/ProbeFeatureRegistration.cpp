// Linked into the probe build of tabctl only: the probe joins the install there.
#include "ProbeFeature.h"

namespace {

const Pemrox::ExtraFeature probe{Pemrox::Test::probeFeature()};

} // namespace
