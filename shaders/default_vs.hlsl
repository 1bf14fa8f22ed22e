// Places a scene vertex and hands the pixel shader its world position and
// its surface vectors in world space.
#include "cbuffers.hlsl"
#include "vertex_data.hlsl"

struct VertexOut
{
    float4 PosH : SV_POSITION;
    float4 Color : COLOR0;
    float4 PosW : COLOR1;
    float3 Normal : NORMAL;
    float3 Bitangent : BINORMAL;
    float3 Tangent : TANGENT;
    float2 UV : UV;
};

VertexOut main(VertexIn vin)
{
    VertexOut vout;
    float4 p = float4(vin.PosL, 1.0f);
    vout.PosH = mul(p, gWorldViewProj);
    vout.PosW = mul(p, gWorld);
    // The world matrix's rotation and scale part; the pixel shader
    // normalises the normal.
    vout.Normal = mul(vin.Normal, (float3x3)gWorld);
    vout.Bitangent = mul(vin.Bitangent, (float3x3)gWorld);
    vout.Tangent = mul(vin.Tangent, (float3x3)gWorld);
    vout.Color = vin.Color;
    vout.UV = vin.UV;
    return vout;
}
