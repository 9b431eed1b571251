// The program every frame runs, and the floor for a program's start-up: it
// only exits. Linked statically, like vornd, so neither pays for a loader.
int main(void) { return 0; }
