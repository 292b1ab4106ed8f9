// The sample level's shaders: lightmapped brick walls, a fog pool, a curved canopy, a
// glass pane, a lamp's flare, and the moving box's own colour.
textures/common/solid
{
	{
		map $lightmap
		rgbGen identity
	}
	{
		map textures/sample/wall.tga
		blendFunc GL_DST_COLOR GL_ZERO
		rgbGen identity
	}
}

textures/sample/fog
{
	surfaceparm fog
	surfaceparm nonsolid
	surfaceparm trans
	fogparms ( 0.35 0.4 0.5 ) 320
}

textures/sample/curve
{
	{
		map $lightmap
		rgbGen identity
	}
	{
		map textures/sample/curve.tga
		blendFunc filter
	}
}

textures/sample/glass
{
	surfaceparm trans
	cull none
	{
		map textures/sample/glass.tga
		blendFunc blend
		rgbGen vertex
	}
}

textures/sample/lamp
{
	surfaceparm nolightmap
	{
		map textures/sample/lamp.tga
		blendFunc add
	}
}

// Magenta, a colour nothing else in the level has: the test client game module draws the
// moving box as a sprite of it ("cg_entityShader").
sample/mover
{
	surfaceparm nolightmap
	{
		map $whiteimage
		rgbGen const ( 1 0 1 )
	}
}
