// retrace: plays the show, in a window or headless.
int main() { return 0; }
