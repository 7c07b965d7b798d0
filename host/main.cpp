// Filled in with the module boundary.
int main() { return 0; }
