// The module has no main program: the page calls the functions of web_api.cpp.
int main() { return 0; }
