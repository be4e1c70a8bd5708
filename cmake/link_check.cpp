// Linked with every object of one library and nothing but the libraries it declares, so that a call
// into a layer the library does not link fails the build here.
int main()
{
    return 0;
}
