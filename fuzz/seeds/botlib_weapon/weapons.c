/* A weapon and its projectile, linked by the name "bullet" in both records. */
weaponinfo { name "gun" number 1 projectile "bullet" speed 10 recoil { 1, 2, 3 } }
projectileinfo { name "bullet" damage 7 radius 1.5 }
