// Places a corner of the unit quad on the interface.
#include "interface_sprite_buffers.hlsl"

struct VertexIn
{
    float4 position : POSITION;
    float2 uv : TEXCOORD;
};

struct VertexOut
{
    float4 position : SV_POSITION;
    float2 uv : TEXCOORD;
};

VertexOut main(VertexIn vin)
{
    VertexOut vout;
    vout.position = mul(vin.position, mul(TransformMatrix, mul(ProjectionMatrix, ViewMatrix)));
    vout.uv = vin.uv;
    return vout;
}
