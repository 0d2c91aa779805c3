// porvale-sim: the same program on the simulated sample device shipped with it.
#include "shell/gtk/programs/program.hpp"

int main() { return porvale::app::run_program(porvale::app::sample_device_port()); }
