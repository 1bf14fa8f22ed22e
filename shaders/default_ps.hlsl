// Lights a scene pixel with the material's colours and texture maps and
// every enabled light of the light buffer.
#include "cbuffers.hlsl"
#include "lighting.hlsl"
#include "material.hlsl"
#include "samplers.hlsl"

Texture2D mat_emissive_map : register(t0);
Texture2D mat_ambient_map : register(t1);
Texture2D mat_diffuse_map : register(t2);
Texture2D mat_specular_map : register(t3);
Texture2D mat_shininess_map : register(t4);
Texture2D mat_normal_map : register(t5);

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

float4 main(VertexOut pin) : SV_TARGET
{
    float3 position = pin.PosW.xyz;
    float3 N = normalize(pin.Normal);
    float3 V = normalize(eye_pos_w - position);

    MaterialData mat;
    mat.ambient_reflectance = material.Reflectance.xyz;
    mat.diffuse = material.DiffuseColor.xyz;
    mat.emissive = material.EmissiveColor.xyz;
    mat.shininess = material.SpecularPower;
    mat.specular = material.SpecularColor.xyz;

    // The diffuse map is read whatever the material says; a material
    // without one reads the renderer's white default texture.
    mat.diffuse = mat_diffuse_map.Sample(samplerPointWrap, pin.UV).xyz;
    if (material.HasEmissiveTexture)
    {
        mat.emissive = mat_emissive_map.Sample(samplerPointWrap, pin.UV).xyz;
    }
    if (material.HasSpecularTexture)
    {
        mat.specular = mat_specular_map.Sample(samplerPointWrap, pin.UV).xyz;
    }
    if (material.HasSpecularPowerTexture)
    {
        mat.shininess = mat_shininess_map.Sample(samplerPointWrap, pin.UV).x;
    }
    if (material.HasAmbientTexture)
    {
        mat.ambient_reflectance = mat_ambient_map.Sample(samplerPointWrap, pin.UV).xxx;
    }
    if (material.HasNormalTexture)
    {
        float3 n = (mat_normal_map.Sample(samplerPointWrap, pin.UV) * 2.0f - 1.0f).xyz;
        N = normalize(n.x * pin.Tangent + n.y * pin.Bitangent + n.z * N);
    }

    float3 color = ComputeLighting(position, N, V, mat, float3(0.2f, 0.2f, 0.2f), lights);
    return float4(color, 1.0f);
}
