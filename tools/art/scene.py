"""Blender scene of the amplifier head and the rack unit, rendered with Cycles.

Run through build.py, which calls:
    blender -b --factory-startup -P scene.py -- head|rack OUT.png SAMPLES PERCENT TEXTURE_DIR

Everything is modelled in panel units (the editor's 1200 x 726 layout space), x to the
right, y downwards, with depth going into the amplifier; one panel unit is one millimetre
in the scene. Both cameras are orthographic and look straight at the faceplates, so a
faceplate feature placed at panel (x, y) lands on exactly the pixel that the editor's
painting maps back to (x, y):
    head: px = (x - 14) * 2017 / 1172,        py = y * 780 / 453
    rack: px = (x - 9) * 2172 / 1182,         py = 120 + (y - 435) * 485 / 282
The rack picture is later drawn squeezed in y (485 rows into 282 units against 2172
columns into 1182), so the rack is modelled in panel units and squashed by that ratio
before rendering; it then comes out round again in the editor.
"""

import math
import os
import sys

import bmesh
import bpy
from mathutils import Vector

MM = 0.001
HEAD_TUBES = [234.2221, 326.02975, 416.0942, 509.64502, 695.58453, 788.55426, 877.4566, 968.68317]
# The outline of the tube window, which is also the badge-shaped top edge of the faceplate.
WINDOW = [(70, 55), (1130, 55), (1130, 248), (906, 248), (839, 208), (730, 208), (612, 119),
          (591, 119), (474, 208), (363, 208), (294, 248), (70, 248)]
FACEPLATE_BOTTOM = 400.0

argv = sys.argv[sys.argv.index("--") + 1:]
WHICH, OUT, SAMPLES, PERCENT, TEXTURES = argv[0], argv[1], int(argv[2]), int(argv[3]), argv[4]


def P(x, y, d=0.0):
    """Panel point (x, y) at depth d (positive into the amplifier) in scene metres."""
    return Vector((x * MM, d * MM, -y * MM))


# ----------------------------------------------------------------------------- scene basics

def reset():
    bpy.ops.wm.read_factory_settings(use_empty=True)
    sc = bpy.context.scene
    sc.render.engine = "CYCLES"
    sc.cycles.device = "CPU"
    sc.cycles.samples = SAMPLES
    sc.cycles.use_adaptive_sampling = True
    sc.cycles.adaptive_threshold = 0.01
    sc.cycles.use_denoising = False
    sc.cycles.max_bounces = 12
    sc.cycles.diffuse_bounces = 3
    sc.cycles.glossy_bounces = 4
    sc.cycles.transmission_bounces = 10
    sc.cycles.transparent_max_bounces = 12
    sc.cycles.caustics_reflective = False
    sc.cycles.caustics_refractive = False
    sc.cycles.blur_glossy = 1.0
    sc.cycles.sample_clamp_indirect = 2.0
    sc.cycles.sample_clamp_direct = 12.0
    sc.cycles.seed = 7
    sc.cycles.pixel_filter_width = 1.2
    sc.render.threads_mode = "AUTO"
    sc.render.film_transparent = False
    sc.view_settings.view_transform = "Filmic"
    sc.view_settings.look = "Medium Contrast"
    sc.render.image_settings.file_format = "PNG"
    sc.render.image_settings.color_mode = "RGB"
    sc.render.image_settings.color_depth = "8"
    sc.render.image_settings.compression = 15
    return sc


def link(ob):
    bpy.context.scene.collection.objects.link(ob)
    return ob


def mesh_object(name, bm, mat, smooth=False):
    me = bpy.data.meshes.new(name)
    bm.to_mesh(me)
    bm.free()
    if smooth:
        for poly in me.polygons:
            poly.use_smooth = True
        me.use_auto_smooth = True
        me.auto_smooth_angle = math.radians(35)
    ob = bpy.data.objects.new(name, me)
    if mat is not None:
        ob.data.materials.append(mat)
    return link(ob)


def bevel(ob, width, segments=3, angle=40):
    mod = ob.modifiers.new("bevel", "BEVEL")
    mod.width = width * MM
    mod.segments = segments
    mod.limit_method = "ANGLE"
    mod.angle_limit = math.radians(angle)
    mod.harden_normals = True
    ob.data.use_auto_smooth = True
    for poly in ob.data.polygons:
        poly.use_smooth = True
    return ob


def prism(name, pts, d0, d1, mat):
    """Flat plate whose front face (at depth d0) is the panel polygon pts."""
    bm = bmesh.new()
    front = [bm.verts.new(P(x, y, d0)) for x, y in pts]
    back = [bm.verts.new(P(x, y, d1)) for x, y in pts]
    bm.faces.new(front)
    bm.faces.new(list(reversed(back)))
    n = len(pts)
    for i in range(n):
        j = (i + 1) % n
        bm.faces.new([front[i], back[i], back[j], front[j]])
    bmesh.ops.recalc_face_normals(bm, faces=bm.faces)
    return mesh_object(name, bm, mat)


def rounded_rect(x0, y0, x1, y1, r, steps=8):
    pts = []
    corners = [(x1 - r, y0 + r, -90), (x1 - r, y1 - r, 0), (x0 + r, y1 - r, 90), (x0 + r, y0 + r, 180)]
    for cx, cy, a0 in corners:
        for k in range(steps + 1):
            a = math.radians(a0 + 90.0 * k / steps)
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def frame(name, outer, inner, d0, d1, mat):
    """Plate with a hole: outer and inner loops of equal length, front face at depth d0."""
    assert len(outer) == len(inner)
    bm = bmesh.new()
    of = [bm.verts.new(P(x, y, d0)) for x, y in outer]
    ob_ = [bm.verts.new(P(x, y, d1)) for x, y in outer]
    inf = [bm.verts.new(P(x, y, d0)) for x, y in inner]
    inb = [bm.verts.new(P(x, y, d1)) for x, y in inner]
    n = len(outer)
    for i in range(n):
        j = (i + 1) % n
        bm.faces.new([of[i], of[j], inf[j], inf[i]])
        bm.faces.new([ob_[j], ob_[i], inb[i], inb[j]])
        bm.faces.new([of[j], of[i], ob_[i], ob_[j]])
        bm.faces.new([inf[i], inf[j], inb[j], inb[i]])
    bmesh.ops.recalc_face_normals(bm, faces=bm.faces)
    return mesh_object(name, bm, mat)


def lathe(name, profile, cx, cy, cd, mat, segments=64, smooth=True):
    """Surface of revolution about a vertical axis through panel (cx, *, depth cd).

    profile: (radius, y) pairs from one end to the other, y in panel units; a radius of 0
    closes that end in a point."""
    del cy
    bm = bmesh.new()
    rings = []
    for r, y in profile:
        if r == 0.0:
            rings.append(bm.verts.new(P(cx, y, cd)))
            continue
        rings.append([bm.verts.new(P(cx + r * math.cos(2 * math.pi * k / segments), y,
                                     cd + r * math.sin(2 * math.pi * k / segments)))
                      for k in range(segments)])
    for a, b in zip(rings, rings[1:]):
        for k in range(segments):
            m = (k + 1) % segments
            if isinstance(a, list) and isinstance(b, list):
                bm.faces.new([a[k], a[m], b[m], b[k]])
            elif isinstance(a, list):
                bm.faces.new([a[k], a[m], b])
            elif isinstance(b, list):
                bm.faces.new([a, b[m], b[k]])
    bmesh.ops.recalc_face_normals(bm, faces=bm.faces)
    return mesh_object(name, bm, mat, smooth)


def box(name, x0, y0, x1, y1, d0, d1, mat):
    return prism(name, [(x0, y0), (x1, y0), (x1, y1), (x0, y1)], d0, d1, mat)


def cylinder_z(name, cx, cy, r, d0, d1, mat, segments=48):
    """Cylinder whose axis points at the camera (a screw head, a boss)."""
    pts = [(cx + r * math.cos(2 * math.pi * k / segments), cy + r * math.sin(2 * math.pi * k / segments))
           for k in range(segments)]
    return prism(name, pts, d0, d1, mat)


def tube_path(name, pts, radius, mat, resolution=6):
    """Round bar or wire along panel points (x, y, depth)."""
    cu = bpy.data.curves.new(name, "CURVE")
    cu.dimensions = "3D"
    cu.bevel_depth = radius * MM
    cu.bevel_resolution = resolution
    cu.use_fill_caps = True
    sp = cu.splines.new("POLY")
    sp.points.add(len(pts) - 1)
    for p, (x, y, d) in zip(sp.points, pts):
        v = P(x, y, d)
        p.co = (v.x, v.y, v.z, 1.0)
    ob = bpy.data.objects.new(name, cu)
    ob.data.materials.append(mat)
    return link(ob)


def arc_points(cx, cy, r, a0, a1, steps):
    return [(cx + r * math.cos(math.radians(a0 + (a1 - a0) * k / steps)),
             cy + r * math.sin(math.radians(a0 + (a1 - a0) * k / steps))) for k in range(steps + 1)]


# ----------------------------------------------------------------------------- materials

def new_material(name):
    mat = bpy.data.materials.new(name)
    mat.use_nodes = True
    nt = mat.node_tree
    for n in list(nt.nodes):
        nt.nodes.remove(n)
    out = nt.nodes.new("ShaderNodeOutputMaterial")
    return mat, nt, out


def image_node(nt, name, extension="REPEAT"):
    img = bpy.data.images.load(os.path.join(TEXTURES, name + ".png"), check_existing=True)
    img.colorspace_settings.name = "Non-Color"
    node = nt.nodes.new("ShaderNodeTexImage")
    node.image = img
    node.extension = extension
    node.interpolation = "Cubic"
    return node


def panel_uv(nt, scale_x, scale_y, offset=(0.0, 0.0)):
    """Texture vector from the object's panel-plane position: x along, -z up."""
    coord = nt.nodes.new("ShaderNodeTexCoord")
    sep = nt.nodes.new("ShaderNodeSeparateXYZ")
    nt.links.new(coord.outputs["Object"], sep.inputs[0])
    comb = nt.nodes.new("ShaderNodeCombineXYZ")
    mx = nt.nodes.new("ShaderNodeMath")
    mx.operation = "MULTIPLY_ADD"
    mx.inputs[1].default_value = scale_x / MM
    mx.inputs[2].default_value = offset[0]
    nt.links.new(sep.outputs["X"], mx.inputs[0])
    my = nt.nodes.new("ShaderNodeMath")
    my.operation = "MULTIPLY_ADD"
    my.inputs[1].default_value = scale_y / MM
    my.inputs[2].default_value = offset[1]
    nt.links.new(sep.outputs["Z"], my.inputs[0])
    nt.links.new(mx.outputs[0], comb.inputs["X"])
    nt.links.new(my.outputs[0], comb.inputs["Y"])
    return comb.outputs[0]


def maprange(nt, socket, lo, hi):
    m = nt.nodes.new("ShaderNodeMapRange")
    m.inputs["To Min"].default_value = lo
    m.inputs["To Max"].default_value = hi
    nt.links.new(socket, m.inputs["Value"])
    return m.outputs["Result"]


def brushed_metal(name, tint, brightness=0.78, roughness=(0.22, 0.36), grain_scale=1 / 700.0,
                  offset=(0.0, 0.0), wear_amount=1.0, metallic=0.6):
    mat, nt, out = new_material(name)
    bsdf = nt.nodes.new("ShaderNodeBsdfPrincipled")
    nt.links.new(bsdf.outputs[0], out.inputs["Surface"])
    uv = panel_uv(nt, grain_scale, grain_scale * 3.0, offset)
    grain = image_node(nt, "brushed")
    nt.links.new(uv, grain.inputs[0])
    uv2 = panel_uv(nt, 1 / 900.0, 1 / 900.0, (offset[0] + 0.37, offset[1] + 0.11))
    wear = image_node(nt, "wear")
    nt.links.new(uv2, wear.inputs[0])
    scratches = image_node(nt, "scratches")
    uv3 = panel_uv(nt, 1 / 420.0, 1 / 420.0, (offset[0] + 0.61, offset[1] + 0.29))
    nt.links.new(uv3, scratches.inputs[0])

    # Colour: the tint, a touch darker along the grain and in the handling marks.
    col_mix = nt.nodes.new("ShaderNodeMixRGB")
    col_mix.blend_type = "MULTIPLY"
    col_mix.inputs[0].default_value = 1.0
    col_mix.inputs[1].default_value = (*[c * brightness for c in tint], 1.0)
    g = maprange(nt, grain.outputs[0], 0.86, 1.05)
    comb = nt.nodes.new("ShaderNodeCombineRGB")
    for ch in "RGB":
        nt.links.new(g, comb.inputs[ch])
    nt.links.new(comb.outputs[0], col_mix.inputs[2])
    col_wear = nt.nodes.new("ShaderNodeMixRGB")
    col_wear.blend_type = "MULTIPLY"
    w = maprange(nt, wear.outputs[0], 1.0 - 0.08 * wear_amount, 1.0)
    combw = nt.nodes.new("ShaderNodeCombineRGB")
    for ch in "RGB":
        nt.links.new(w, combw.inputs[ch])
    col_wear.inputs[0].default_value = 1.0
    nt.links.new(col_mix.outputs[0], col_wear.inputs[1])
    nt.links.new(combw.outputs[0], col_wear.inputs[2])
    nt.links.new(col_wear.outputs[0], bsdf.inputs["Base Color"])

    # Roughness: grain streaks, handling haze, and scratches that catch the light.
    r = maprange(nt, grain.outputs[0], roughness[0], roughness[1])
    add = nt.nodes.new("ShaderNodeMath")
    add.operation = "MULTIPLY_ADD"
    add.inputs[1].default_value = 0.10 * wear_amount
    nt.links.new(wear.outputs[0], add.inputs[0])
    nt.links.new(r, add.inputs[2])
    sub = nt.nodes.new("ShaderNodeMath")
    sub.operation = "MULTIPLY_ADD"
    sub.inputs[1].default_value = -0.15 * wear_amount
    nt.links.new(scratches.outputs[0], sub.inputs[0])
    nt.links.new(add.outputs[0], sub.inputs[2])
    nt.links.new(sub.outputs[0], bsdf.inputs["Roughness"])

    bsdf.inputs["Metallic"].default_value = metallic
    bsdf.inputs["Anisotropic"].default_value = 0.65
    tangent = nt.nodes.new("ShaderNodeTangent")
    tangent.direction_type = "RADIAL"
    tangent.axis = "Z"
    nt.links.new(tangent.outputs[0], bsdf.inputs["Tangent"])

    bump = nt.nodes.new("ShaderNodeBump")
    bump.inputs["Strength"].default_value = 0.12
    bump.inputs["Distance"].default_value = 0.02 * MM
    hg = nt.nodes.new("ShaderNodeMath")
    hg.operation = "MULTIPLY_ADD"
    hg.inputs[1].default_value = 0.6
    nt.links.new(scratches.outputs[0], hg.inputs[0])
    nt.links.new(grain.outputs[0], hg.inputs[2])
    nt.links.new(hg.outputs[0], bump.inputs["Height"])
    nt.links.new(bump.outputs[0], bsdf.inputs["Normal"])
    return mat


def simple(name, color, metallic=0.0, roughness=0.5, specular=0.5, clearcoat=0.0, emission=None):
    mat, nt, out = new_material(name)
    bsdf = nt.nodes.new("ShaderNodeBsdfPrincipled")
    bsdf.inputs["Base Color"].default_value = (*color, 1.0)
    bsdf.inputs["Metallic"].default_value = metallic
    bsdf.inputs["Roughness"].default_value = roughness
    bsdf.inputs["Specular"].default_value = specular
    bsdf.inputs["Clearcoat"].default_value = clearcoat
    if emission is not None:
        bsdf.inputs["Emission"].default_value = (*emission[0], 1.0)
        bsdf.inputs["Emission Strength"].default_value = emission[1]
    nt.links.new(bsdf.outputs[0], out.inputs["Surface"])
    return mat


def tolex():
    """Black vinyl covering with a pebbled grain."""
    mat, nt, out = new_material("tolex")
    bsdf = nt.nodes.new("ShaderNodeBsdfPrincipled")
    nt.links.new(bsdf.outputs[0], out.inputs["Surface"])
    coord = nt.nodes.new("ShaderNodeTexCoord")
    vor = nt.nodes.new("ShaderNodeTexVoronoi")
    vor.feature = "DISTANCE_TO_EDGE"
    vor.inputs["Scale"].default_value = 420.0
    vor.inputs["Randomness"].default_value = 0.9
    nt.links.new(coord.outputs["Object"], vor.inputs["Vector"])
    noise = nt.nodes.new("ShaderNodeTexNoise")
    noise.inputs["Scale"].default_value = 900.0
    noise.inputs["Detail"].default_value = 4.0
    nt.links.new(coord.outputs["Object"], noise.inputs["Vector"])
    height = nt.nodes.new("ShaderNodeMath")
    height.operation = "MULTIPLY_ADD"
    height.inputs[1].default_value = 0.25
    nt.links.new(noise.outputs["Fac"], height.inputs[0])
    edge = nt.nodes.new("ShaderNodeMath")
    edge.operation = "POWER"
    edge.inputs[1].default_value = 0.35
    nt.links.new(vor.outputs["Distance"], edge.inputs[0])
    nt.links.new(edge.outputs[0], height.inputs[2])
    bump = nt.nodes.new("ShaderNodeBump")
    bump.inputs["Strength"].default_value = 0.55
    bump.inputs["Distance"].default_value = 0.25 * MM
    nt.links.new(height.outputs[0], bump.inputs["Height"])
    nt.links.new(bump.outputs[0], bsdf.inputs["Normal"])
    # Worn high spots of the grain read a little lighter and glossier.
    col = nt.nodes.new("ShaderNodeMapRange")
    col.inputs["To Min"].default_value = 0.007
    col.inputs["To Max"].default_value = 0.016
    nt.links.new(edge.outputs[0], col.inputs["Value"])
    comb = nt.nodes.new("ShaderNodeCombineRGB")
    for ch in "RGB":
        nt.links.new(col.outputs[0], comb.inputs[ch])
    # Handling has rubbed some areas of the grain a shade lighter.
    wear = image_node(nt, "wear")
    uv = panel_uv(nt, 1 / 650.0, 1 / 650.0, (0.13, 0.71))
    nt.links.new(uv, wear.inputs[0])
    rub = maprange(nt, wear.outputs[0], 0.85, 1.35)
    combw = nt.nodes.new("ShaderNodeCombineRGB")
    for ch in "RGB":
        nt.links.new(rub, combw.inputs[ch])
    tint = nt.nodes.new("ShaderNodeMixRGB")
    tint.blend_type = "MULTIPLY"
    tint.inputs[0].default_value = 1.0
    nt.links.new(comb.outputs[0], tint.inputs[1])
    nt.links.new(combw.outputs[0], tint.inputs[2])
    nt.links.new(tint.outputs[0], bsdf.inputs["Base Color"])
    rough = maprange(nt, edge.outputs[0], 0.62, 0.42)
    nt.links.new(rough, bsdf.inputs["Roughness"])
    bsdf.inputs["Specular"].default_value = 0.22
    bsdf.inputs["Sheen"].default_value = 0.05
    return mat


def powder_coat(name, color):
    """Black powder-coated steel: a fine orange-peel texture that breaks up its reflections."""
    mat, nt, out = new_material(name)
    bsdf = nt.nodes.new("ShaderNodeBsdfPrincipled")
    nt.links.new(bsdf.outputs[0], out.inputs["Surface"])
    bsdf.inputs["Base Color"].default_value = (*color, 1.0)
    bsdf.inputs["Metallic"].default_value = 0.2
    bsdf.inputs["Roughness"].default_value = 0.42
    bsdf.inputs["Specular"].default_value = 0.5
    coord = nt.nodes.new("ShaderNodeTexCoord")
    noise = nt.nodes.new("ShaderNodeTexNoise")
    noise.inputs["Scale"].default_value = 700.0
    noise.inputs["Detail"].default_value = 3.0
    nt.links.new(coord.outputs["Object"], noise.inputs["Vector"])
    bump = nt.nodes.new("ShaderNodeBump")
    bump.inputs["Strength"].default_value = 0.25
    bump.inputs["Distance"].default_value = 0.2 * MM
    nt.links.new(noise.outputs["Fac"], bump.inputs["Height"])
    nt.links.new(bump.outputs[0], bsdf.inputs["Normal"])
    return mat


def glass(name, tint=(0.90, 0.94, 0.91)):
    """Thin tube glass: it shows what it holds undistorted, reflects more towards its edges,
    and looks thicker (greener) where it is seen at a grazing angle. Shadow rays pass."""
    mat, nt, out = new_material(name)
    lw = nt.nodes.new("ShaderNodeLayerWeight")
    lw.inputs["Blend"].default_value = 0.5
    fres = nt.nodes.new("ShaderNodeFresnel")
    fres.inputs["IOR"].default_value = 1.5
    trans = nt.nodes.new("ShaderNodeBsdfTransparent")
    edge_tint = nt.nodes.new("ShaderNodeMixRGB")
    edge_tint.inputs[1].default_value = (*tint, 1.0)
    edge_tint.inputs[2].default_value = (0.36, 0.45, 0.40, 1.0)
    facing = nt.nodes.new("ShaderNodeMath")
    facing.operation = "POWER"
    facing.inputs[1].default_value = 2.5
    nt.links.new(lw.outputs["Facing"], facing.inputs[0])
    nt.links.new(facing.outputs[0], edge_tint.inputs[0])
    nt.links.new(edge_tint.outputs[0], trans.inputs["Color"])
    gloss = nt.nodes.new("ShaderNodeBsdfGlossy")
    gloss.inputs["Roughness"].default_value = 0.015
    gloss.inputs["Color"].default_value = (1.0, 1.0, 1.0, 1.0)
    mix = nt.nodes.new("ShaderNodeMixShader")
    nt.links.new(fres.outputs[0], mix.inputs[0])
    nt.links.new(trans.outputs[0], mix.inputs[1])
    nt.links.new(gloss.outputs[0], mix.inputs[2])
    lp = nt.nodes.new("ShaderNodeLightPath")
    shadow = nt.nodes.new("ShaderNodeMixShader")
    clear = nt.nodes.new("ShaderNodeBsdfTransparent")
    clear.inputs["Color"].default_value = (0.9, 0.9, 0.88, 1.0)
    nt.links.new(lp.outputs["Is Shadow Ray"], shadow.inputs[0])
    nt.links.new(mix.outputs[0], shadow.inputs[1])
    nt.links.new(clear.outputs[0], shadow.inputs[2])
    nt.links.new(shadow.outputs[0], out.inputs["Surface"])
    return mat


def getter_flash():
    """The mirror deposit in the top of a power tube, ragged at its lower edge."""
    mat, nt, out = new_material("getter")
    coord = nt.nodes.new("ShaderNodeTexCoord")
    sep = nt.nodes.new("ShaderNodeSeparateXYZ")
    nt.links.new(coord.outputs["Object"], sep.inputs[0])
    noise = nt.nodes.new("ShaderNodeTexNoise")
    noise.inputs["Scale"].default_value = 260.0
    noise.inputs["Detail"].default_value = 6.0
    nt.links.new(coord.outputs["Object"], noise.inputs["Vector"])
    # Object origin sits at the tube's top; the coating reaches about 18 units down.
    edge = nt.nodes.new("ShaderNodeMath")
    edge.operation = "MULTIPLY_ADD"
    edge.inputs[1].default_value = 10.0 * MM
    nt.links.new(noise.outputs["Fac"], edge.inputs[0])
    nt.links.new(sep.outputs["Z"], edge.inputs[2])
    ramp = nt.nodes.new("ShaderNodeMapRange")
    ramp.inputs["From Min"].default_value = -27.0 * MM
    ramp.inputs["From Max"].default_value = -23.0 * MM
    nt.links.new(edge.outputs[0], ramp.inputs["Value"])
    metal = nt.nodes.new("ShaderNodeBsdfPrincipled")
    metal.inputs["Base Color"].default_value = (0.62, 0.62, 0.64, 1.0)
    metal.inputs["Metallic"].default_value = 1.0
    metal.inputs["Roughness"].default_value = 0.3
    trans = nt.nodes.new("ShaderNodeBsdfTransparent")
    mix = nt.nodes.new("ShaderNodeMixShader")
    nt.links.new(ramp.outputs["Result"], mix.inputs[0])
    nt.links.new(trans.outputs[0], mix.inputs[1])
    nt.links.new(metal.outputs[0], mix.inputs[2])
    nt.links.new(mix.outputs[0], out.inputs["Surface"])
    return mat


def perforated_steel(name, scale):
    mat, nt, out = new_material(name)
    bsdf = nt.nodes.new("ShaderNodeBsdfPrincipled")
    nt.links.new(bsdf.outputs[0], out.inputs["Surface"])
    uv = panel_uv(nt, scale, scale)
    holes = image_node(nt, "perforated")
    nt.links.new(uv, holes.inputs[0])
    col = maprange(nt, holes.outputs[0], 0.0, 0.016)
    comb = nt.nodes.new("ShaderNodeCombineRGB")
    for ch in "RGB":
        nt.links.new(col, comb.inputs[ch])
    nt.links.new(comb.outputs[0], bsdf.inputs["Base Color"])
    bsdf.inputs["Metallic"].default_value = 0.5
    bsdf.inputs["Roughness"].default_value = 0.5
    bump = nt.nodes.new("ShaderNodeBump")
    bump.inputs["Strength"].default_value = 0.8
    bump.inputs["Distance"].default_value = 0.5 * MM
    nt.links.new(holes.outputs[0], bump.inputs["Height"])
    nt.links.new(bump.outputs[0], bsdf.inputs["Normal"])
    return mat


# ----------------------------------------------------------------------------- parts

def screw(name, x, y, d, r, mats, recess="phillips", angle=0.0):
    """Pan-head screw sitting on a surface at depth d, head facing the camera."""
    bm = bmesh.new()
    seg = 40
    rings = [[bm.verts.new(P(x + r * math.cos(2 * math.pi * k / seg), y + r * math.sin(2 * math.pi * k / seg), d))
              for k in range(seg)]]
    steps = 9
    for i in range(steps):
        t = i / steps
        rr = r * math.cos(t * math.pi / 2) ** 0.6
        h = (0.2 + 0.2 * math.sin(t * math.pi / 2)) * r
        rings.append([bm.verts.new(P(x + rr * math.cos(2 * math.pi * k / seg), y + rr * math.sin(2 * math.pi * k / seg),
                                     d - h)) for k in range(seg)])
    crown = bm.verts.new(P(x, y, d - 0.41 * r))
    for a, b in zip(rings, rings[1:]):
        for k in range(seg):
            m = (k + 1) % seg
            bm.faces.new([a[k], a[m], b[m], b[k]])
    for k in range(seg):
        bm.faces.new([rings[-1][k], rings[-1][(k + 1) % seg], crown])
    bmesh.ops.recalc_face_normals(bm, faces=bm.faces)
    ob = mesh_object(name, bm, mats["steel"], smooth=True)
    # The recess: dark slots just proud of the crown.
    arms = [0.0] if recess == "slot" else [0.0, math.pi / 2]
    for a in arms:
        c, s = math.cos(angle + a), math.sin(angle + a)
        L, W = 0.62 * r, 0.12 * r
        pts = [(x - c * L - s * W, y - s * L + c * W), (x + c * L - s * W, y + s * L + c * W),
               (x + c * L + s * W, y + s * L - c * W), (x - c * L + s * W, y - s * L - c * W)]
        prism(name + "_slot", pts, d - 0.43 * r, d - 0.2 * r, mats["recess"])
    return ob


def add_lights(center, key_power=1.0):
    cx, cy = center
    # Key: a large softbox above and to the left of the camera.
    key = bpy.data.lights.new("key", "AREA")
    key.shape = "RECTANGLE"
    key.size = 0.55
    key.size_y = 0.4
    key.energy = 60.0 * key_power
    ko = link(bpy.data.objects.new("key", key))
    ko.location = P(cx - 1050, cy - 800, -1000)
    direction = (P(cx, cy, 60) - ko.location).normalized()
    ko.rotation_euler = direction.to_track_quat("-Z", "Y").to_euler()
    # Fill: broad and weak from the right, so shadows open up but keep their direction.
    fill = bpy.data.lights.new("fill", "AREA")
    fill.size = 1.6
    fill.energy = 4.0 * key_power
    fo = link(bpy.data.objects.new("fill", fill))
    fo.location = P(cx + 1300, cy - 300, -1800)
    direction = (P(cx, cy, 0) - fo.location).normalized()
    fo.rotation_euler = direction.to_track_quat("-Z", "Y").to_euler()
    # Top strip: grazes the upper edges and puts long highlights down the glass.
    top = bpy.data.lights.new("top", "AREA")
    top.shape = "RECTANGLE"
    top.size = 1.4
    top.size_y = 0.18
    top.energy = 6.0 * key_power
    to = link(bpy.data.objects.new("top", top))
    to.location = P(cx - 150, cy - 900, -700)
    direction = (P(cx, cy - 200, 40) - to.location).normalized()
    to.rotation_euler = direction.to_track_quat("-Z", "Y").to_euler()

    # Strip: a tall narrow softbox to the left, drawn as a long streak down every tube.
    strip = bpy.data.lights.new("strip", "AREA")
    strip.shape = "RECTANGLE"
    strip.size = 0.12
    strip.size_y = 1.2
    strip.energy = 6.0 * key_power
    so = link(bpy.data.objects.new("strip", strip))
    so.location = P(cx - 1300, cy - 250, -1300)
    direction = (P(cx, cy, 50) - so.location).normalized()
    so.rotation_euler = direction.to_track_quat("-Z", "X").to_euler()
    so.visible_diffuse = False  # only its reflections are wanted

    world = bpy.data.worlds.new("studio")
    bpy.context.scene.world = world
    world.use_nodes = True
    bg = world.node_tree.nodes["Background"]
    bg.inputs["Color"].default_value = (0.012, 0.012, 0.013, 1.0)
    bg.inputs["Strength"].default_value = 1.0


def camera(x0, y0, width, height_units, res_x, res_y):
    cam = bpy.data.cameras.new("cam")
    cam.type = "ORTHO"
    cam.ortho_scale = width * MM
    cam.sensor_fit = "HORIZONTAL"
    cam.clip_start = 0.01
    cam.clip_end = 20.0
    ob = link(bpy.data.objects.new("cam", cam))
    ob.location = P(x0 + width / 2, y0 + height_units / 2, -3000)
    ob.rotation_euler = (math.radians(90), 0, 0)
    sc = bpy.context.scene
    sc.camera = ob
    sc.render.resolution_x = res_x
    sc.render.resolution_y = res_y
    sc.render.resolution_percentage = PERCENT
    return ob


# ----------------------------------------------------------------------------- head

def power_tube(i, x, mats):
    d = 52.0
    top = 58.0
    # Envelope: straight sides, rounded shoulder, and the sealed exhaust pip.
    outside = [(0.0, top - 3.2), (1.7, top - 3.0), (2.6, top - 2.0), (3.0, top), (4.6, top + 0.8),
               (9.5, top + 1.6), (14.5, top + 3.4), (18.5, top + 6.4), (21.3, top + 10.8),
               (22.6, top + 16.0), (23.0, top + 22.0), (23.0, 150.0), (23.0, 186.0), (22.4, 191.0)]
    env = lathe(f"glass{i}", outside, x, 0, d, mats["glass"], 72)
    del env
    # Getter flash inside the dome.
    inside = [(0.0, top + 0.6), (4.2, top + 1.6), (9.0, top + 2.5), (14.0, top + 4.2), (17.8, top + 7.1),
              (20.5, top + 11.4), (21.8, top + 16.4), (22.05, top + 22.0), (22.05, top + 30.0)]
    flash = lathe(f"flash{i}", inside, 0, 0, 0, mats["getter"], 72)
    flash.location = P(x, top, d)
    for v in flash.data.vertices:
        v.co.z += top * MM
    # Plate structure: a dark box with pressed ribs and its side seams.
    plate_top, plate_bottom = 83.0, 151.0
    bevel(box(f"plate{i}", x - 13.5, plate_top, x + 13.5, plate_bottom, d - 6.5, d + 6.5, mats["plate"]), 2.2, 3, 30)
    for k, by in enumerate((plate_top + 11.0, plate_bottom - 11.0)):
        bevel(box(f"band{i}_{k}", x - 13.0, by - 2.2, x + 13.0, by + 2.2, d - 7.2, d - 5.0, mats["plate_rib"]), 0.8, 2, 30)
    for k, rx in enumerate((-8.5, -2.8, 2.8, 8.5)):
        bevel(box(f"rib{i}_{k}", x + rx - 0.9, plate_top + 16, x + rx + 0.9, plate_bottom - 16, d - 7.3, d - 6.0,
                  mats["plate_rib"]), 0.4, 2, 30)
    for side in (-1, 1):
        box(f"seam{i}_{side}", x + side * 13.5 - (0 if side > 0 else 5.5), plate_top + 1,
            x + side * 13.5 + (5.5 if side > 0 else 0), plate_bottom - 1, d - 0.5, d + 0.5, mats["plate"])
    # Mica spacers hold it all; the rods run through them.
    for k, my in enumerate((plate_top - 4.0, plate_bottom + 3.0)):
        lathe(f"mica{i}_{k}", [(0.0, my - 1.0), (21.6, my - 1.0), (21.6, my + 1.0), (0.0, my + 1.0)],
              x, 0, d, mats["mica"], 48, smooth=False)
    for k, rx in enumerate((-17.5, 17.5)):
        tube_path(f"rod{i}_{k}", [(x + rx, plate_top - 11, d), (x + rx, 186, d)], 0.75, mats["nickel"], 3)
    for k, rx in enumerate((-4.5, 4.5)):
        tube_path(f"grid{i}_{k}", [(x + rx, plate_top - 7, d - 1), (x + rx, plate_bottom + 8, d - 1)], 0.5,
                  mats["nickel"], 3)
    # Getter ring on its bracket above the top mica.
    bpy.ops.mesh.primitive_torus_add(major_radius=6.5 * MM, minor_radius=1.1 * MM,
                                     location=P(x, plate_top - 12.5, d), rotation=(0, 0, 0))
    ring = bpy.context.active_object
    ring.data.materials.append(mats["nickel"])
    tube_path(f"bracket{i}", [(x - 6.5, plate_top - 12.5, d), (x - 17.5, plate_top - 9, d)], 0.5, mats["nickel"], 2)
    # Glass stem with its lead wires down to the base.
    bevel(box(f"stem{i}", x - 6.5, plate_bottom + 13, x + 6.5, 184.0, d - 1.6, d + 1.6, mats["glass"]), 1.2, 3, 30)
    lathe(f"flare{i}", [(6.0, 182.0), (10.0, 185.0), (17.0, 187.0), (21.5, 188.2)], x, 0, d, mats["glass"], 48)
    for k, wx in enumerate((-6.5, -3.0, 0.0, 3.0, 6.5)):
        tube_path(f"lead{i}_{k}", [(x + wx * 1.3, plate_bottom + 4, d - 0.5), (x + wx, plate_bottom + 12, d - 0.5),
                                   (x + wx, 188, d - 0.5)], 0.42, mats["nickel"], 2)
    # Bakelite base with its moulded ring.
    lathe(f"base{i}", [(20.5, 186.0), (22.9, 186.6), (24.2, 188.5), (24.3, 196.0), (23.6, 197.2),
                       (24.3, 198.4), (24.3, 206.5), (23.0, 208.5), (0.0, 208.5)], x, 0, d, mats["bakelite"], 64)


def badge_emblem(mats):
    """Enamelled medallion in the badge: a ring, a peak and the still water below it; no letters."""
    cx, cy = 601.5, 178.0
    ring = [(cx + 24.0 * math.cos(a), cy + 24.0 * math.sin(a)) for a in
            [2 * math.pi * k / 72 for k in range(72)]]
    inner = [(cx + 19.0 * math.cos(a), cy + 19.0 * math.sin(a)) for a in [2 * math.pi * k / 72 for k in range(72)]]
    bevel(frame("medallion_rim", ring, inner, -2.6, 0.0, mats["satin"]), 0.9, 3, 30)
    cylinder_z("medallion_enamel", cx, cy, 19.2, -1.2, 0.0, mats["enamel"], 72)
    peak = [(cx - 13.0, cy + 5.0), (cx - 2.5, cy - 12.0), (cx + 2.5, cy - 4.5), (cx + 6.0, cy - 9.0),
            (cx + 13.0, cy + 5.0)]
    bevel(prism("medallion_peak", peak, -2.2, -1.0, mats["satin"]), 0.5, 2, 30)
    for k, wy in enumerate((cy + 8.2, cy + 11.4)):
        half = 11.0 - 3.2 * k
        bevel(box(f"medallion_water{k}", cx - half, wy - 0.8, cx + half, wy + 0.8, -2.0, -1.0, mats["satin"]),
              0.4, 2, 30)


def offset_polygon(pts, dist):
    """Polygon shrunk by dist (counter-clockwise in panel coordinates means inward to the left)."""
    n = len(pts)
    lines = []
    area = sum(pts[i][0] * pts[(i + 1) % n][1] - pts[(i + 1) % n][0] * pts[i][1] for i in range(n))
    sign = 1.0 if area > 0 else -1.0
    for i in range(n):
        (x0, y0), (x1, y1) = pts[i], pts[(i + 1) % n]
        dx, dy = x1 - x0, y1 - y0
        length = math.hypot(dx, dy)
        nx, ny = -dy / length * sign, dx / length * sign
        lines.append(((x0 + nx * dist, y0 + ny * dist), (dx, dy)))
    out = []
    for i in range(n):
        (p, r), (q, s) = lines[i - 1], lines[i]
        den = r[0] * s[1] - r[1] * s[0]
        t = ((q[0] - p[0]) * s[1] - (q[1] - p[1]) * s[0]) / den
        out.append((p[0] + t * r[0], p[1] + t * r[1]))
    return out


def engraved_outline(name, pts, width, mat, depth=-0.05):
    """A fine groove following a closed polygon, drawn as a thin dark-edged strip."""
    inner = offset_polygon(pts, width)
    return frame(name, pts, inner, depth, 0.4, mat)


def build_head():
    mats = {
        "face": brushed_metal("face", (0.96, 0.955, 0.94), 0.80),
        "tolex": tolex(),
        "piping": simple("piping", (0.72, 0.69, 0.62), roughness=0.45, specular=0.4),
        "chrome": simple("chrome", (0.86, 0.86, 0.87), metallic=1.0, roughness=0.12),
        "steel": simple("steel", (0.72, 0.72, 0.73), metallic=1.0, roughness=0.24),
        "satin": simple("satin", (0.82, 0.82, 0.83), metallic=1.0, roughness=0.24),
        "recess": simple("recess", (0.02, 0.02, 0.02), roughness=0.6),
        "corner": simple("corner", (0.05, 0.05, 0.055), metallic=0.9, roughness=0.32),
        "glass": glass("glass"),
        "getter": getter_flash(),
        "plate": simple("plate", (0.03, 0.03, 0.032), metallic=0.6, roughness=0.5),
        "plate_rib": simple("plate_rib", (0.05, 0.05, 0.052), metallic=0.7, roughness=0.4),
        "mica": simple("mica", (0.30, 0.29, 0.26), roughness=0.35, specular=0.6),
        "nickel": simple("nickel", (0.55, 0.55, 0.56), metallic=1.0, roughness=0.3),
        "stem": simple("stem", (0.05, 0.065, 0.058), roughness=0.08, specular=0.9),
        "bakelite": simple("bakelite", (0.012, 0.011, 0.010), roughness=0.38, specular=0.5),
        "chassis": powder_coat("chassis", (0.03, 0.03, 0.032)),
        "backwall": perforated_steel("backwall", 1 / 520.0),
        "enamel": simple("enamel", (0.012, 0.012, 0.014), roughness=0.12, specular=0.6, clearcoat=1.0),
        "groove": simple("groove", (0.30, 0.30, 0.30), metallic=1.0, roughness=0.5),
    }

    # Tolex sleeve with the front opening that holds the window and the faceplate.
    steps = 6
    outer = rounded_rect(16, 4, 1184, 447, 18, steps)
    inner = rounded_rect(70, 55, 1130, FACEPLATE_BOTTOM, 0.6, steps)
    bevel(frame("sleeve", outer, inner, -16.0, 300.0, mats["tolex"]), 5.0, 4, 30)
    # Piping cord around the opening.
    pipe = rounded_rect(67.6, 52.6, 1132.4, FACEPLATE_BOTTOM + 2.4, 3.0, 4)
    tube_path("piping", [(x, y, -16.4) for x, y in pipe + pipe[:1]], 2.4, mats["piping"], 4)
    # Corner protectors.
    for sx, sy, flip in ((16, 4, (1, 1)), (1184, 4, (-1, 1)), (16, 447, (1, -1)), (1184, 447, (-1, -1))):
        fx, fy = flip
        pts = [(sx, sy), (sx + fx * 52, sy), (sx + fx * 52, sy + fy * 20)]
        pts += [(sx + fx * (20 + 32 * math.cos(math.radians(a))), sy + fy * (20 + 32 * math.sin(math.radians(a))))
                for a in range(0, 91, 10)][1:]
        pts += [(sx, sy + fy * 52)]
        cp = bevel(prism(f"corner_{sx}_{sy}", pts, -22.0, -15.0, mats["corner"]), 3.0, 4, 30)
        cp.name = f"corner_{sx}_{sy}"
        for k, (rx, ry) in enumerate(((15, 15), (38, 12), (12, 38))):
            screw(f"rivet_{sx}_{sy}_{k}", sx + fx * rx, sy + fy * ry, -22.0, 3.2, mats, "slot", 0.3 * k)

    # Faceplate: the window outline is its top edge.
    face_pts = [(70, FACEPLATE_BOTTOM), (1130, FACEPLATE_BOTTOM)] + [p for p in WINDOW[2:]]
    bevel(prism("faceplate", face_pts, 0.0, 3.0, mats["face"]), 1.4, 3, 30)
    # A fine engraved border inside the badge, following its outline.
    badge = [(294, 248), (363, 208), (474, 208), (591, 119), (612, 119), (730, 208), (839, 208), (906, 248)]
    groove = offset_polygon(badge + [(906, 262), (294, 262)], 7.0)[:len(badge)]
    groove_out = offset_polygon(badge + [(906, 262), (294, 262)], 5.6)[:len(badge)]
    for k in range(len(badge) - 1):
        a0, a1, b0, b1 = groove_out[k], groove_out[k + 1], groove[k + 1], groove[k]
        prism(f"groove{k}", [a0, a1, b0, b1], -0.02, 1.0, mats["groove"])
    badge_emblem(mats)
    for x, y in ((86, 270), (1114, 270), (86, 384), (1114, 384)):
        screw(f"face_screw_{x}_{y}", x, y, 0.0, 5.0, mats, "phillips", math.radians(17 + x % 30))

    # Behind the window: the chassis front lip that hides the sockets, the vented back wall.
    bevel(box("lip", 66, 204, 1134, 300, 11.0, 16.0, mats["chassis"]), 2.0, 4, 30)
    for x in (150, 600, 1050):
        screw(f"lip_screw_{x}", x, 228, 11.0, 3.6, mats, "phillips", math.radians(x % 40))
    box("backwall", 40, 40, 1160, 300, 118.0, 121.0, mats["backwall"])
    box("ceiling", 40, 40, 1160, 55, 0.0, 121.0, mats["chassis"])
    for i, x in enumerate(HEAD_TUBES):
        power_tube(i, x, mats)

    add_lights((600, 226))
    camera(14, 0, 1172, 1172 * 780 / 2017, 2017, 780)


# ----------------------------------------------------------------------------- rack

RACK_SQUASH = (485.0 / 282.0) / (2172.0 / 1182.0)


def build_rack():
    mats = {
        "face": brushed_metal("rackface", (0.95, 0.95, 0.945), 0.80, offset=(0.23, 0.41)),
        "steel": simple("steel", (0.72, 0.72, 0.73), metallic=1.0, roughness=0.24),
        "chrome": simple("chrome", (0.86, 0.86, 0.87), metallic=1.0, roughness=0.10),
        "satin": simple("satin", (0.80, 0.80, 0.81), metallic=1.0, roughness=0.26),
        "recess": simple("recess", (0.02, 0.02, 0.02), roughness=0.6),
        "rail": simple("rail", (0.02, 0.02, 0.022), metallic=0.6, roughness=0.5),
        "black": simple("black", (0.006, 0.006, 0.007), roughness=0.5),
        "washer": simple("washer", (0.05, 0.05, 0.05), roughness=0.5),
        "gear": brushed_metal("gear", (0.25, 0.25, 0.26), 0.35, roughness=(0.3, 0.45), offset=(0.7, 0.1)),
    }
    before = set(bpy.data.objects)

    # Rack rails and the units above and below this one.
    box("rail_l", 0, 360, 48, 800, 6.0, 20.0, mats["rail"])
    box("rail_r", 1152, 360, 1200, 800, 6.0, 20.0, mats["rail"])
    box("void", -50, 300, 1250, 850, 60.0, 62.0, mats["black"])
    bevel(box("unit_below", 10, 719, 1190, 900, 0.0, 5.0, mats["gear"]), 1.2, 3, 30)

    # The faceplate with its rack-ear slots.
    plate = prism("rackplate", rounded_rect(11, 438, 1189, 715, 3.0, 4), 0.0, 5.0, mats["face"])
    slots = []
    for x in (30.0, 1170.0):
        for y in (462.0, 691.0):
            pts = [(x - 6 + 5 * math.cos(math.radians(a)), y + 5 * math.sin(math.radians(a)))
                   for a in range(90, 271, 15)]
            pts += [(x + 6 + 5 * math.cos(math.radians(a)), y + 5 * math.sin(math.radians(a)))
                    for a in range(-90, 91, 15)]
            slots.append(prism(f"slot_{x}_{y}", pts, -3.0, 8.0, mats["black"]))
    for s in slots:
        mod = plate.modifiers.new("cut", "BOOLEAN")
        mod.operation = "DIFFERENCE"
        mod.object = s
        mod.solver = "EXACT"
    bevel(plate, 1.6, 3, 30)
    for s in slots:
        s.hide_render = True
    for x in (30.0, 1170.0):
        for y in (462.0, 691.0):
            sx = x + (2.5 if x < 600 else -2.5)
            cylinder_z(f"washer_{x}_{y}", sx, y, 8.5, -1.2, 0.0, mats["washer"], 48)
            screw(f"rackscrew_{x}_{y}", sx, y, -1.2, 6.5, {"steel": mats["satin"], "recess": mats["recess"]},
                  "phillips", math.radians(11 + y % 37))

    # Handles: a round bar bent out from two rectangular feet.
    for hx in (68.0, 1132.0):
        for y in (472.0, 682.0):
            bevel(prism(f"foot_{hx}_{y}", rounded_rect(hx - 10, y - 12, hx + 10, y + 12, 3.0, 4), -7.0, 0.0,
                        mats["satin"]), 1.8, 3, 30)
        bend = 10.0
        path = [(hx, 474, -6)]
        path += [(hx, 474 + bend - bend * math.cos(math.radians(a)), -6 - 16 * math.sin(math.radians(a)))
                 for a in range(10, 91, 10)]
        path += [(hx, 680 - bend + bend * math.cos(math.radians(a)), -6 - 16 * math.sin(math.radians(a)))
                 for a in range(90, -1, -10)]
        tube_path(f"handle_{hx}", path, 5.5, mats["satin"], 6)

    for x, y in ((94, 452), (94, 701), (1106, 452), (1106, 701)):
        screw(f"plate_screw_{x}_{y}", x, y, 0.0, 4.6, mats, "phillips", math.radians(23 + x % 29 + y % 13))

    # Squash everything modelled in panel units into the rack picture's pixel grid.
    pivot = link(bpy.data.objects.new("squash", None))
    for ob in set(bpy.data.objects) - before - {pivot}:
        if ob.type in ("MESH", "CURVE"):
            ob.parent = pivot
    pivot.scale = (1.0, 1.0, RACK_SQUASH)

    add_lights((600, 570 * RACK_SQUASH))
    # Square pixels of 1182 / 2172 units; the top row sits where row 120 lands on panel y 435.
    top = 435.0 * RACK_SQUASH - 120.0 * 1182.0 / 2172.0
    camera(9, top, 1182, 724 * 1182 / 2172, 2172, 724)


reset()
if WHICH == "head":
    build_head()
else:
    build_rack()
if len(argv) > 5:
    # Optional region "x0,y0,x1,y1" in fractions of the picture, for quick looks at details.
    x0, y0, x1, y1 = (float(v) for v in argv[5].split(","))
    r = bpy.context.scene.render
    r.use_border, r.use_crop_to_border = True, True
    r.border_min_x, r.border_max_x, r.border_min_y, r.border_max_y = x0, x1, 1.0 - y1, 1.0 - y0
bpy.context.scene.render.filepath = OUT
bpy.ops.render.render(write_still=True)
