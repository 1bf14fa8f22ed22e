// Fills the triangle with the constant buffer's colour and alpha.
#include "test_constants.hlsl"

float4 main(TestVertexOut pin) : SV_TARGET
{
    return float4(color, alpha);
}
