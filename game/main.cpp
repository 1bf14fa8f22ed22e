// Program entry of Marrowfeld.
#include <iostream>

int main() {
  std::cout << "Marrowfeld: the engine is being built; the game does not run yet." << std::endl;
  return 0;
}
