// Defines one zero-initialized global int and nothing else.
int dummy;
