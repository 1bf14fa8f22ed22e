// Samples the quad's texture rectangle and tints it.
#include "interface_sprite_buffers.hlsl"

struct VertexOut
{
    float4 position : SV_POSITION;
    float2 uv : TEXCOORD;
};

float4 main(VertexOut pin) : SV_TARGET
{
    float2 uv = uvMin + pin.uv * (uvMax - uvMin);
    return SpriteTexture.Sample(SpriteSampler, uv) * Color;
}
