// placeholder until the simulated device lands
namespace porvale::sim {}
