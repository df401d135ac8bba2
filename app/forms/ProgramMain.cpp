// The program's main function.
#include "app/forms/Morva5w.h"

int main(int argc, char** argv) { return app::forms::RunProgram(argc, argv); }
