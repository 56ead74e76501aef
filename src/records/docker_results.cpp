/*
 * Runs the codec macro for the four Docker records, which keeps codec.hpp out of their header.
 */
#include "records/docker_results.hpp"

#include "base/record/codec.hpp"

KESTROVA_RECORD(kestrova::records::DockerService);
KESTROVA_RECORD(kestrova::records::DockerStatus);
KESTROVA_RECORD(kestrova::records::DockerRunResult);
KESTROVA_RECORD(kestrova::records::DockerPushTarget);
