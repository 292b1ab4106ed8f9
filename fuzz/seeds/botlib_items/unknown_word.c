/* The keyword is in mixed case, unlike the sample's, and the body is empty. */
ItemInfo "a" { }
