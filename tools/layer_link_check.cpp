// A program that is only linked, never run: it holds one layer's library whole, so that every
// call the layer makes must be found in the layers below it.

int main() {
    return 0;
}
