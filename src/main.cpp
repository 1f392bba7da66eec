// Builds the real platform and hands it to the program.
int main() { return 0; }
